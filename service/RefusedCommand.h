#pragma once
// "QTA_TALVORA refused list|requeue|dismiss": the punches Factorial refused, shown, put back into the queue for
// the next punch run, or dismissed for good. Safe while the service runs: reads are read-only, a requeue or a
// dismissal is one transaction.

#include <string>
#include <string_view>

#include "service/DDBB.h"

namespace qta::refused {

// A --since value (ISO 8601 local date "2026-12-19", or date-time "2026-12-19T08:00[:00]", "T" or a blank) as
// the punch times are stored, "yyyy-mm-dd hh:nn:ss". Raises std::invalid_argument with what to write instead.
std::string SinceBound(std::string_view text);

// Standard output: one line per refused punch (id, time, terminal, user, work code, whether its outcome is
// unknown, report), or JSON; with dismissed, the dismissed punches instead.
int RunList(const std::string& since, bool json, bool dismissed = false);
// Moves the chosen refused punches into the queue, one line each on standard output and in the service's log;
// says how many of unknown outcome were left out.
int RunRequeue(const TdmDDBB::RefusedChoice& choice);
// Moves the chosen refused punches to the dismissed ones, one line each on standard output and in the log.
int RunDismiss(const TdmDDBB::RefusedChoice& choice);

}  // namespace qta::refused

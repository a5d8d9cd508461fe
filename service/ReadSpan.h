#pragma once
// Where a terminal's read begins and ends, and how its start time and the memory of collected punches move on.
// Times are the terminal's text form "yyyy-mm-dd hh:nn:ss", which sorts in time order; a start time or a clock
// may lie (a clock that was ahead), so none of these moments trusts one clock alone.

#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qta::span {

// How far before its start time a read begins: a terminal clock that goes back by up to this much (the autumn
// hour, a fast clock set right by the users run) still has its new punches read; the memory of collected punches
// keeps what is read twice from being queued twice.
inline constexpr TDateTime ReadOverlap = 2.0 / 24.0;
// How long before the earliest start time (or now, when that is earlier) a collected punch is remembered.
inline constexpr TDateTime RememberedDays = 7.0;
// The span of one GetRecord: a terminal that is slow in proportion to its records still answers a long backlog
// one day at a time.
inline constexpr TDateTime ReadWindow = 1.0;
// The span a window grows to across a stretch without records.
inline constexpr TDateTime LongestReadWindow = 64.0;
// The end of a read that asks for everything a terminal holds from a moment on.
inline constexpr const char* EndOfTime = "2099-12-31 23:59:59";

std::string TimeText(TDateTime moment);
// The moment of "yyyy-mm-dd hh:nn:ss", read by its fixed positions; raises when the text is no such time.
TDateTime MomentOf(const std::string& time);
std::string OneSecondAfter(const std::string& time);
// The stored start time in the terminal's form: empty reads from yesterday 00:00; a value the settings program
// wrote as ISO 8601 ("2026-05-04T08:00:00", perhaps with an offset) stands for the same moment in local time.
std::string StartTimeFrom(const std::string& stored, TDateTime now);

// What the first moment of a read depends on.
struct ReadStart {
  std::string start;  // the stored start time, in the terminal's form
  bool own = false;   // stored by the service itself (not chosen by the administrator)
  // From when the store's memory holds every punch it read from this terminal; nothing when it never read it.
  std::optional<std::string> memoryFloor;
  std::string now;
};

// The first moment a read asks for. The service's own start time is read with the overlap before it, but never
// before the memory's floor (a store deleted or made before the memory existed never saw those punches); a start
// the administrator chose is where the read begins. A start time later than now (a clock was ahead) would never
// be reached: the read then begins the overlap before now.
std::string ReadFrom(const ReadStart& read);

// The floor of the memory once a read from `from` succeeded: the read joins what was remembered when it begins
// at or before the end of the last read the store made (lastOwnStart), otherwise the memory is complete from
// `from` only.
std::string MemoryFloorAfter(const std::optional<std::string>& floor, const std::string& lastOwnStart,
                             const std::string& from);

// The next start time: one second after the latest record read (or after the start time when none came later),
// but never past the read's own end, so that a start time a wrong clock put in the future is set right.
std::string NextStart(const std::string& start, const std::string& latestRecord, const std::string& to);

// Before when collected punches may be forgotten: a week before the earliest of now and the terminals' start
// times, so that a clock that is ahead cannot forget what the next reads still ask for again.
std::string ForgetHorizon(TDateTime now, const std::vector<std::string>& starts);

}  // namespace qta::span

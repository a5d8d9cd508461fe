#pragma once
// "QTA_TALVORA refetch N --since DATE": the next punch run reads terminal N again from DATE, as the settings
// program's start-date dialog sets it. The memory of collected punches keeps what was queued once from being
// queued again.

#include <string>

namespace qta::refetch {

// since is a local "yyyy-mm-dd hh:nn:ss" (see refused::SinceBound). Exit 0, or 1 naming the problem (no such
// terminal, the settings not writable).
int RunRefetch(const std::string& terminal, const std::string& since);

}  // namespace qta::refetch

#pragma once
// The service's log lines also go to the journal when systemd runs the service: systemd connects standard error
// to the journal and names that stream in $JOURNAL_STREAM ("device:inode"). Each line is written there with
// its priority as a "<N>" prefix (sd-daemon's convention, no library needed); journald adds the time. Elsewhere
// (a terminal, the embedded service-control layer) nothing is written.

#include <string_view>

namespace qta {

enum class JournalPriority { Error = 3, Warning = 4, Info = 6 };

// Whether standard error is the journal's stream.
bool StderrIsJournal();
// The text's lines (split at CR and LF, empty ones left out) with the priority; a log line that reports an
// ERROR at the Info priority is raised to the error priority, so that journalctl -p err shows the failures.
// Never raises.
void EchoToJournal(JournalPriority priority, std::string_view text);

}  // namespace qta

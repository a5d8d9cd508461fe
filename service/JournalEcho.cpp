#include "service/JournalEcho.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qta {

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  struct stat info {};
  if (::fstat(STDERR_FILENO, &info) != 0) return false;
  const std::string expected = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return expected == stream;
}

void EchoToJournal(JournalPriority priority, std::string_view text) {
  if (!StderrIsJournal()) return;
  // A line given no priority of its own that reports an ERROR is a failure; a warning stays one even when it
  // quotes an error it waits out.
  if (priority == JournalPriority::Info && text.find("ERROR") != std::string_view::npos)
    priority = JournalPriority::Error;
  const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
  std::string lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.append(prefix).append(text.substr(start, end - start)).append("\n");
    start = end + 1;
  }
  // One write for the whole text, so that lines of two threads do not interleave; a failure is not the
  // caller's concern (the daily file has the line).
  if (!lines.empty() && ::write(STDERR_FILENO, lines.data(), lines.size()) < 0) {
  }
}

}  // namespace qta

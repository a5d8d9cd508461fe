#pragma once
// Follows one day's log of the service, its log file and its error file together, as a reader that looks again
// and again: each read gives only the lines appended since the last one, whole lines only (one still being
// written waits for its end), in the order they were written across both files, and never more than a bound
// of each file at once, so that a huge file costs no more than its tail. A file replaced or truncated under the
// same name (or grown past the bound between two reads) makes the next read start over.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qta::logs {

struct LogLine {
  std::string text;      // without its line break, time stamp included
  bool failure = false;  // of a failure entry: a line of the error file, or one whose level words say so
  int second = 0;        // of the day it was written (a continuation line has its entry's)
};

// One file of the day.
class LogTail {
 public:
  LogTail(std::string path, bool errorFile, size_t maxBytes);

  struct Read {
    std::vector<LogLine> lines;
    bool exists = false;
    bool restarted = false;  // what was read before does not go on into these lines
    bool cut = false;        // the file's older lines were left unread (the bound)
  };
  Read ReadNew();
  const std::string& path() const { return path_; }

 private:
  void Add(std::string_view line, Read& read);

  std::string path_;
  bool errorFile_;
  size_t maxBytes_;
  bool seen_ = false;  // some version of the file was read
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t offset_ = 0;
  std::string partial_;       // the start of a line whose end is not written yet
  bool skipToStamp_ = false;  // after a cut: lines that go on from an unread entry are left out
  bool lastFailure_ = false;  // of the entry the next continuation line belongs to
  int lastSecond_ = 0;
};

class LogDay {
 public:
  // The files of the local day of day in logsFolder (ending in "/"); maxBytes bounds each file's read.
  LogDay(const std::string& logsFolder, TDateTime day, size_t maxBytes);

  struct Read {
    std::vector<LogLine> lines;
    bool reset = false;   // these lines replace everything read before (always so on the first read)
    bool exists = false;  // either file exists
    bool cut = false;     // on a reset: older lines were left unread
  };
  Read ReadNew();
  const std::string& logPath() const { return log_.path(); }
  const std::string& errorPath() const { return error_.path(); }

 private:
  LogTail log_, error_;
  size_t maxBytes_;
  bool first_ = true;
};

}  // namespace qta::logs

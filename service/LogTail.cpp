#include "service/LogTail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "service/LogFiles.h"

namespace qta::logs {
namespace {

// Closes the file on every path out.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The bytes of [from, to), fewer when the file ended meanwhile.
std::string ReadRange(int fd, off_t from, off_t to) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, from + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The two files' lines in the order written; on the same second the log file's come first. Both are in their
// own order already.
std::vector<LogLine> Merged(std::vector<LogLine> log, std::vector<LogLine> errors) {
  if (errors.empty()) return log;
  if (log.empty()) return errors;
  std::vector<LogLine> lines;
  lines.reserve(log.size() + errors.size());
  std::merge(std::make_move_iterator(log.begin()), std::make_move_iterator(log.end()),
             std::make_move_iterator(errors.begin()), std::make_move_iterator(errors.end()), std::back_inserter(lines),
             [](const LogLine& a, const LogLine& b) { return a.second < b.second; });
  return lines;
}

}  // namespace

LogTail::LogTail(std::string path, bool errorFile, size_t maxBytes)
    : path_(std::move(path)), errorFile_(errorFile), maxBytes_(maxBytes) {}

void LogTail::Add(std::string_view line, Read& read) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (const auto stamp = StampOf(line)) {
    skipToStamp_ = false;
    lastFailure_ = errorFile_ || IsFailureText(line.substr(stamp->textAt));
    lastSecond_ = stamp->second;
  } else if (skipToStamp_) {
    return;
  }
  read.lines.push_back({std::string(line), lastFailure_, lastSecond_});
}

LogTail::Read LogTail::ReadNew() {
  Read read;
  const OpenFile file(path_);
  struct stat info {};
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0) return read;
  read.exists = true;
  const bool sameFile = seen_ && info.st_dev == device_ && info.st_ino == inode_ && info.st_size >= offset_;
  if (!sameFile) {
    read.restarted = seen_;
    seen_ = true;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    offset_ = 0;
    partial_.clear();
    lastFailure_ = false;
    lastSecond_ = 0;
  }
  off_t from = offset_;
  if (info.st_size - from > static_cast<off_t>(maxBytes_)) {
    // Only the newest part: what came before is not followed by these lines.
    read.restarted = read.restarted || from > 0;
    read.cut = true;
    from = info.st_size - static_cast<off_t>(maxBytes_);
    partial_.clear();
  }
  const std::string bytes = ReadRange(file.fd(), from, info.st_size);
  offset_ = from + static_cast<off_t>(bytes.size());
  size_t start = 0;
  if (read.cut) {
    // The bound fell inside a line, and maybe inside an entry of several lines.
    start = bytes.find('\n');
    start = start == std::string::npos ? bytes.size() : start + 1;
    skipToStamp_ = true;
  }
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    if (partial_.empty()) {
      Add(std::string_view(bytes).substr(start, end - start), read);
    } else {
      partial_.append(bytes, start, end - start);
      Add(partial_, read);
      partial_.clear();
    }
  }
  partial_.append(bytes, start, std::string::npos);
  return read;
}

LogDay::LogDay(const std::string& logsFolder, TDateTime day, size_t maxBytes)
    : log_(logsFolder + LogFileName(day), false, maxBytes),
      error_(logsFolder + ErrorFileName(day), true, maxBytes),
      maxBytes_(maxBytes) {}

LogDay::Read LogDay::ReadNew() {
  LogTail::Read log = log_.ReadNew();
  LogTail::Read errors = error_.ReadNew();
  Read read;
  if (!first_ && (log.restarted || errors.restarted)) {
    // One file started over: both are read again, so that the lines shown stay in one order.
    log_ = LogTail(log_.path(), false, maxBytes_);
    error_ = LogTail(error_.path(), true, maxBytes_);
    log = log_.ReadNew();
    errors = error_.ReadNew();
    read.reset = true;
  }
  read.reset = read.reset || first_;
  first_ = false;
  read.exists = log.exists || errors.exists;
  read.cut = log.cut || errors.cut;
  read.lines = Merged(std::move(log.lines), std::move(errors.lines));
  return read;
}

}  // namespace qta::logs

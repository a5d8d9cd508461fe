/*
 * Turns one requested log file into the subject and HTML body of a mail. BuildLogMail tests the
 * name, reads the bytes, has them decoded to UTF-8 and wraps the lines in a paragraph. A refused
 * name, a missing file and a non-regular file become a plain text line that takes the same last
 * step, while a failing open or read raises.
 */
#include "cloud/LogFileMail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "common/Encoding.h"

namespace qta::cloud {
namespace {

// Owns one descriptor and closes it on every way out; a copy would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void RaiseReadError(const std::string& path) {
  throw std::runtime_error("Cannot read file \"" + path + "\": " + std::strerror(errno));
}

// The bytes of a regular file, or nothing when there is none under that name. The link is not followed: a
// link in the log folder could point anywhere.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the S_ISREG test then
  // turns the pipe away.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    RaiseReadError(path);
  }
  struct stat info {};
  // Asking the open descriptor, not the path, makes the test and the reads concern the same file.
  if (fstat(fd.get(), &info) != 0) RaiseReadError(path);
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      RaiseReadError(path);
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

// Pairs of surrogates become one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A surrogate without its partner becomes U+FFFD, and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::u32string codePoints;
  auto unit = [&](size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t second = unit(i + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        codePoints += static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 2;
        continue;
      }
    }
    codePoints += (first >= 0xD800 && first <= 0xDFFF) ? U'\uFFFD' : first;
  }
  return enc::CodePointsToUtf8(codePoints);
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string DecodeLogText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  if (enc::Utf8ToCodePoints(bytes)) return std::string(bytes);
  std::u32string latin1(bytes.begin(), bytes.end());
  // Where char is signed, byte E9 widens to FFFFFFE9; the mask brings it back to E9, its Latin-1
  // code point.
  for (auto& c : latin1) c &= 0xFF;
  return enc::CodePointsToUtf8(latin1);
}

std::string HtmlParagraph(std::string_view text) {
  std::string body = "<p>";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      body += "<br>";
      // CR LF counts as one break, so "a\r\nb" gives "<p>a<br>b<br></p>".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      body += text[i];
    }
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') body += "<br>";
  return body + "</p>";
}

LogMail BuildLogMail(std::string_view pathLogs, std::string_view fileName, std::string_view clientId) {
  const std::string path = std::string(pathLogs) + std::string(fileName);
  std::optional<std::string> bytes;
  // The name is tested before the disk is touched; a refused one leaves bytes empty, just like a
  // missing file.
  if (IsPlainFileName(fileName)) bytes = ReadRegularFile(path);
  const std::string text = bytes ? DecodeLogText(*bytes) : "File \"" + path + "\" not found";
  return {std::string(clientId) + " (Logfile= " + path + ")", HtmlParagraph(text)};
}

}  // namespace qta::cloud

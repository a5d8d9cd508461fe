#pragma once
// The mail that answers a remote request for one log file: the file's text as an HTML paragraph, or a
// not-found line. Only plain file names inside the log folder are ever read.

#include <string>
#include <string_view>

namespace qta::cloud {

struct LogMail {
  std::string subject;
  std::string body;
};

// A name without "/", "\" or ":", and neither "." nor "..".
bool IsPlainFileName(std::string_view name);

// The mail for file fileName of the folder pathLogs (which ends in "/"): subject clientId + " (Logfile= " + path
// + ")", body "<p>" + every line followed by "<br>" + "</p>". A name that is not plain, a missing file and
// anything that is not a regular file (a symbolic link included) read as the line: File "path" not found.
// Raises when an existing file cannot be read.
LogMail BuildLogMail(std::string_view pathLogs, std::string_view fileName, std::string_view clientId);

// The text of a file's bytes as UTF-8: a byte-order mark selects UTF-8 or UTF-16; without one, UTF-8 when the
// bytes are valid UTF-8, else Latin-1.
std::string DecodeLogText(std::string_view bytes);

// Every line break (CR LF, LF or CR) written as "<br>", the last line followed by one too, inside "<p>…</p>".
std::string HtmlParagraph(std::string_view text);

}  // namespace qta::cloud

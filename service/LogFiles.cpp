#include "service/LogFiles.h"

#include <langinfo.h>

#include <ctime>

#include "platform/service/ServiceFolders.h"
#include "service/AppServiceMin.h"

namespace qta::logs {
namespace {

// What a stamp is parsed with: the format LogTimestamp writes, then the C locale's, for a log written by a
// service whose locale is not this program's.
std::optional<Stamp> StampIn(const std::string& line, const std::string& format) {
  std::tm parts{};
  const char* end = ::strptime(line.c_str(), format.c_str(), &parts);
  if (end == nullptr) return std::nullopt;
  const std::string_view rest(end);
  if (!rest.starts_with(" - ")) return std::nullopt;
  return Stamp{parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, static_cast<size_t>(end - line.c_str()) + 3};
}

}  // namespace

std::string LogFileName(TDateTime day) { return "log_" + FormatDateTime("yyyymmdd", day) + ".log"; }

std::string ErrorFileName(TDateTime day) { return "error_" + FormatDateTime("yyyymmdd", day) + ".log"; }

std::string ServiceLogsFolder() { return svc::LogsFolderFor(TAppService::ServiceFolder()); }

bool IsFailureText(std::string_view text) {
  return text.find("ERROR") != std::string_view::npos || text.starts_with("ERR:");
}

std::optional<Stamp> StampOf(std::string_view line) {
  // A stamp is short: only the head of a long line is copied for strptime, which needs a terminated text.
  constexpr size_t StampRoom = 64;
  const std::string head(line.substr(0, StampRoom));
  const std::string local = std::string(nl_langinfo(D_FMT)) + " " + nl_langinfo(T_FMT);
  if (auto stamp = StampIn(head, local)) return stamp;
  return StampIn(head, "%m/%d/%y %H:%M:%S");
}

}  // namespace qta::logs

#pragma once
// The service's daily log files as a reader finds them: their names and folder, which lines report a failure,
// and when a line was written. The writer is TAppService (GuardarLog, GuardarError).

#include <optional>
#include <string>
#include <string_view>

#include "common/DateTime.h"

namespace qta::logs {

// "log_yyyymmdd.log" and "error_yyyymmdd.log" for the local day of day.
std::string LogFileName(TDateTime day);
std::string ErrorFileName(TDateTime day);

// The logs folder of the registered service (of this program's folder when none is registered), ending in "/".
// Raises when the settings store cannot be read.
std::string ServiceLogsFolder();

// Whether the text of a log line reports a failure by the service's level words: "ERROR" anywhere, or a text
// that begins with "ERR:". Every line of the error file is a failure whatever its words.
bool IsFailureText(std::string_view text);

// A line that begins with a time stamp as the service writes it (the locale's short date and long time, then
// " - "): the second of the day it stamps and where the text after " - " begins. nullopt for a line that goes on
// from the one before (a text written with line breaks in it).
struct Stamp {
  int second = 0;
  size_t textAt = 0;
};
std::optional<Stamp> StampOf(std::string_view line);

}  // namespace qta::logs

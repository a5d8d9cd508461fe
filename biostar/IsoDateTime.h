#pragma once
// ISO 8601 date-times as the BioStar 2 server writes them ("2026-05-04T10:00:00.000Z"). The server's values
// are read and written "without conversion": the clock fields are kept as they stand and any offset in the
// text is ignored, except where a caller asks for the computer's local time explicitly.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/DateTime.h"

namespace qta::iso {

using WallTime = std::chrono::sys_time<std::chrono::milliseconds>;  // clock fields, no time zone attached

struct Parsed {
  WallTime wall;                     // the fields as written
  std::optional<int> offsetMinutes;  // the text's offset ("Z" is 0); nothing when it has none
};

// "yyyy-mm-dd", optionally followed by "T" (or a space) "hh:nn[:ss[.fff…]]" and "Z" or "±hh[:mm]".
std::optional<Parsed> Parse(std::string_view text);

// "yyyy-mm-ddThh:nn:ss.zzzZ".
std::string FormatZ(WallTime wall);

// The instant the text names (no offset is taken as UTC, as the server writes) in the computer's local time:
// "yyyy-mm-ddThh:nn:ss.zzz" followed by "±hh:mm", or "Z" when the local offset is zero.
std::string FormatLocalWithOffset(const Parsed& parsed);

TDateTime ToDateTime(WallTime wall);
WallTime FromDateTime(TDateTime value);

}  // namespace qta::iso

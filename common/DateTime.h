#pragma once
// Date-times as the programs store and compute them: days since 1899-12-30 00:00 local time, the fraction being
// the time of day (the hive's 8-byte date-time form holds exactly this double).

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qta {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The moments the programs handle: 0001-01-01 00:00:00.000 to 9999-12-31 23:59:59.999. Values outside, NaN and
// the infinities are refused where they enter; the conversions below take them as the nearest end of the range
// (NaN as 1899-12-30), so no input makes them overflow.
bool IsValidDateTime(TDateTime value);

TDateTime Now();
TDateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(TDateTime value);
// The value's fields as a broken-down time, not normalised by any time zone (tm_isdst -1).
std::tm UnnormalisedTm(TDateTime value);

// Local time conversions (the process's TZ).
TDateTime FromTimeT(std::time_t t);
std::time_t ToTimeT(TDateTime value);
// The broken-down local time of the value, for strftime: fields as given, week and year day filled in.
std::tm ToLocalTm(TDateTime value);

// Formats with the pattern letters the programs use: yyyy, yy, mm, dd, hh, nn (minutes), ss, zzz; every other
// character is copied. Example: FormatDateTime("yyyy-mm-dd hh:nn:ss", t).
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// "yyyy-mm-ddThh:nn:ss[.zzz]" with an optional "Z" or "+hh:mm" offset, or a space instead of "T"; a text with
// an offset is converted to local time. Nothing when the text is not such a date-time.
std::optional<TDateTime> ParseISO8601(std::string_view text);

// The local offset from UTC of that wall time, in minutes (east positive); the gap and the fold as WallClock.h
// chooses.
int LocalUtcOffsetMinutes(TDateTime value);

}  // namespace qta

/*
 * Converts between TDateTime values, calendar fields, time_t and text. The common form is
 * DateTimeParts: EncodeDateTime turns the fields into a day count and a day fraction,
 * DecodeDateTime brings a value into range and splits it again, and the formatter, the parser and
 * the tm conversions go through these two. Calendar arithmetic counts days from 1970-01-01, and
 * kOriginDays shifts them to the TDateTime origin. Time zones enter through localtime_r, mktime
 * and WallUtcOffsetMinutes.
 */
#include "common/DateTime.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "common/WallClock.h"

namespace qta {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 to 1899-12-30, the origin of TDateTime.
constexpr int64_t kOriginDays = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the year's end. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. mp counts months from March as 0, so 10 and 11 are January and
// February, and for these the year goes up by one again.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// The month must be 1 to 12, since it indexes the table directly; callers check it first.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A TDateTime holds the date in its whole part and the time of day in the size of its fraction, also before
// 1899-12-30 where the whole part is negative (-1.25 is 1899-12-29 06:00).
TDateTime Compose(int64_t days, int64_t msOfDay) {
  double time = static_cast<double>(msOfDay) / kMsPerDay;
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

// The width is a minimum: longer numbers are not cut, and a minus sign comes on top of it.
std::string Digits(int value, int width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

DateTimeParts PartsOfTm(const std::tm& tm, int millisecond) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millisecond};
}

// Takes exactly the given count of digits and moves the position on only when all of them are
// there.
bool ReadNumber(std::string_view text, size_t& at, size_t digits, int& value) {
  if (at + digits > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[at + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return true;
}

bool Expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// 0001-01-01 and 9999-12-31 23:59:59.999 (before the origin the time of day counts away from zero).
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958465.0 + 86399999.0 / kMsPerDay;

TDateTime InRange(TDateTime value) {
  // NaN has to go first, because std::clamp would hand it back unchanged.
  if (std::isnan(value)) return 0;
  // The lower bound lies almost a day below kMinDateTime: times on 0001-01-01 are subtracted from
  // its negative day number, so 23:59:59.999 is about -693593.99999999.
  return std::clamp(value, kMinDateTime - 86399999.0 / kMsPerDay, kMaxDateTime);
}

}  // namespace

std::tm UnnormalisedTm(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;
  return tm;
}

bool IsValidDateTime(TDateTime value) {
  return std::isfinite(value) && value >= kMinDateTime - 86399999.0 / kMsPerDay && value <= kMaxDateTime;
}

// Takes the fields unchecked; ParseISO8601 tests the ranges before it comes here.
TDateTime EncodeDateTime(const DateTimeParts& p) {
  int64_t days = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kOriginDays;
  int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return Compose(days, ms);
}

DateTimeParts DecodeDateTime(TDateTime value) {
  value = InRange(value);
  int64_t days = static_cast<int64_t>(std::trunc(value));
  // Rounded, not truncated, because a double seldom holds a millisecond exactly and truncation
  // could show one too few. The size of the fraction counts on either side of the origin: -1.25
  // gives day -1 and 21600000 ms, which is 06:00.
  int64_t ms = std::llround(std::fabs(value - static_cast<double>(days)) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding reached midnight of the next day
    ms -= kMsPerDay;
    days += 1;
  }
  DateTimeParts parts;
  CivilFromDays(days + kOriginDays, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(ms / 3600000);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.millisecond = static_cast<int>(ms % 1000);
  return parts;
}

TDateTime FromTimeT(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return EncodeDateTime(PartsOfTm(tm, 0));
}

// A mktime failure reaches the caller as -1.
std::time_t ToTimeT(TDateTime value) {
  std::tm tm = UnnormalisedTm(value);
  return std::mktime(&tm);
}

std::tm ToLocalTm(TDateTime value) {
  std::tm tm = UnnormalisedTm(value);
  // mktime works on a copy because it may move the hour, for instance for a wall time skipped by a
  // clock change; only the week day and year day are taken from it.
  std::tm normalised = tm;
  std::mktime(&normalised);  // fills the week and year day, which some formats show
  tm.tm_wday = normalised.tm_wday;
  tm.tm_yday = normalised.tm_yday;
  return tm;
}

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // localtime_r knows whole seconds only, so the milliseconds are split off here and put back into
  // the parts below.
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return EncodeDateTime(PartsOfTm(tm, static_cast<int>(ms % 1000)));
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  DateTimeParts p = DecodeDateTime(value);
  struct Token {
    std::string_view letters;
    int DateTimeParts::*field;
    int width;
    int modulo;
  };
  // The first match wins, so "yyyy" must stand before "yy". The modulo cuts the year: 2024 under
  // "yy" prints 24.
  static constexpr Token kTokens[] = {
      {"yyyy", &DateTimeParts::year, 4, 0}, {"yy", &DateTimeParts::year, 2, 100},
      {"mm", &DateTimeParts::month, 2, 0},  {"dd", &DateTimeParts::day, 2, 0},
      {"hh", &DateTimeParts::hour, 2, 0},   {"nn", &DateTimeParts::minute, 2, 0},
      {"ss", &DateTimeParts::second, 2, 0}, {"zzz", &DateTimeParts::millisecond, 3, 0},
  };
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const Token* match = nullptr;
    for (const Token& token : kTokens) {
      std::string_view here = pattern.substr(i, token.letters.size());
      bool same = here.size() == token.letters.size();
      for (size_t k = 0; same && k < here.size(); ++k) {
        // Only the pattern is lowered, so the table's letters must be lower case; "HH" then works
        // like "hh".
        same = std::tolower(static_cast<unsigned char>(here[k])) == token.letters[k];
      }
      if (same) {
        match = &token;
        break;
      }
    }
    if (!match) {
      // A letter that completes no token is copied as it is: after "yyy" has used up "yy", the
      // third "y" appears in the output.
      out += pattern[i++];
      continue;
    }
    int v = p.*(match->field);
    out += Digits(match->modulo ? v % match->modulo : v, match->width);
    i += match->letters.size();
  }
  return out;
}

// Reads from left to right with one position, and returns nothing at the first mismatch. The field
// ranges are checked once date and time are read, before any calendar arithmetic uses them.
std::optional<TDateTime> ParseISO8601(std::string_view text) {
  DateTimeParts p;
  size_t at = 0;
  if (!ReadNumber(text, at, 4, p.year) || !Expect(text, at, '-') || !ReadNumber(text, at, 2, p.month) ||
      !Expect(text, at, '-') || !ReadNumber(text, at, 2, p.day)) {
    return std::nullopt;
  }
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) return std::nullopt;
  ++at;
  if (!ReadNumber(text, at, 2, p.hour) || !Expect(text, at, ':') || !ReadNumber(text, at, 2, p.minute) ||
      !Expect(text, at, ':') || !ReadNumber(text, at, 2, p.second)) {
    return std::nullopt;
  }
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    ++at;
    size_t digits = 0;
    int scale = 100;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      // The first three digits weigh 100, 10 and 1 ms, and further ones are read but dropped: ".5"
      // is 500 ms, ".1239" is 123 ms.
      if (digits++ < 3) {
        p.millisecond += (text[at] - '0') * scale;
        scale /= 10;
      }
      ++at;
    }
    if (digits == 0) return std::nullopt;
  }
  // The month test must precede DaysInMonth, which indexes by month. A leap second (60) is
  // refused.
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) || p.hour > 23 ||
      p.minute > 59 || p.second > 59) {
    return std::nullopt;
  }
  // Without an offset the text already is local time and needs no conversion.
  if (at == text.size()) return EncodeDateTime(p);

  int offsetMinutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    int sign = text[at++] == '-' ? -1 : 1;
    int hours = 0, minutes = 0;
    if (!ReadNumber(text, at, 2, hours)) return std::nullopt;
    // The colon is optional, so "+0200" reads like "+02:00".
    if (at < text.size() && text[at] == ':') ++at;
    if (!ReadNumber(text, at, 2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
    offsetMinutes = sign * (hours * 60 + minutes);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The offset is subtracted to reach UTC: 12:00 at +02:00 has offsetMinutes 120 and becomes 10:00
  // UTC, which localtime_r then turns into local fields. The milliseconds bypass this step, as no
  // offset changes them.
  int64_t utcSeconds =
      DaysFromCivil(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second - offsetMinutes * 60LL;
  std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return EncodeDateTime(PartsOfTm(tm, p.millisecond));
}

int LocalUtcOffsetMinutes(TDateTime value) { return WallUtcOffsetMinutes(value); }

}  // namespace qta

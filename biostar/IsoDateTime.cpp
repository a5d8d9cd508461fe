/*
 * Reads and writes ISO 8601 date-times by moving a position through the text and checking each
 * piece. Parse keeps the clock fields and the offset apart; only FormatLocalWithOffset combines
 * them into an instant. The TDateTime conversions copy calendar fields and shift no time zone.
 */
#include "biostar/IsoDateTime.h"

#include <fmt/format.h>

#include <ctime>

namespace qta::iso {
namespace {

using namespace std::chrono;

// Reads exactly `digits` decimal digits at `pos`.
std::optional<int> Digits(std::string_view text, size_t& pos, size_t digits) {
  // A failed read leaves `pos` where it was.
  if (pos + digits > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += digits;
  return value;
}

// Steps over `c` only when it is there, so it serves for required and for optional separators.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::string FormatFields(sys_time<milliseconds> t) {
  // floor, not truncation, keeps the time of day positive before 1970: one millisecond before the
  // epoch is 1969-12-31 at 23:59:59.999.
  auto day = floor<days>(t);
  year_month_day date{day};
  hh_mm_ss<milliseconds> time{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

}  // namespace

std::optional<Parsed> Parse(std::string_view text) {
  size_t pos = 0;
  auto y = Digits(text, pos, 4);
  if (!y || !Expect(text, pos, '-')) return std::nullopt;
  auto mo = Digits(text, pos, 2);
  if (!mo || !Expect(text, pos, '-')) return std::nullopt;
  auto d = Digits(text, pos, 2);
  if (!d) return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Refuses dates such as 2026-02-30 before they reach sys_days, which would roll them into March.
  if (!date.ok()) return std::nullopt;

  int hour = 0, minute = 0, second = 0, millisecond = 0;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    ++pos;
    auto h = Digits(text, pos, 2);
    if (!h || !Expect(text, pos, ':')) return std::nullopt;
    auto mi = Digits(text, pos, 2);
    if (!mi) return std::nullopt;
    hour = *h;
    minute = *mi;
    if (Expect(text, pos, ':')) {
      auto s = Digits(text, pos, 2);
      if (!s) return std::nullopt;
      second = *s;
      if (Expect(text, pos, '.')) {
        size_t start = pos;
        // The first digit counts hundreds of milliseconds: ".5" gives 500 and ".1239" gives 100 +
        // 20 + 3. After three digits the scale is 0, so further ones are read but add nothing.
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          millisecond += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        // A point must be followed by at least one digit.
        if (pos == start) return std::nullopt;
      }
    }
    // Neither 24:00 nor a leap second (60) is accepted.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }

  Parsed parsed;
  parsed.wall = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millisecond};
  if (pos < text.size()) {
    if (text[pos] == 'Z') {
      ++pos;
      parsed.offsetMinutes = 0;
    } else if (text[pos] == '+' || text[pos] == '-') {
      int sign = text[pos] == '-' ? -1 : 1;
      ++pos;
      auto oh = Digits(text, pos, 2);
      if (!oh) return std::nullopt;
      int om = 0;
      if (pos < text.size()) {
        // The colon is optional: "+05:30" and "+0530" both give 330, and "+05" alone gives 300.
        Expect(text, pos, ':');
        auto m = Digits(text, pos, 2);
        if (!m) return std::nullopt;
        om = *m;
      }
      parsed.offsetMinutes = sign * (*oh * 60 + om);
    }
  }
  // Trailing characters make the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  return parsed;
}

std::string FormatZ(WallTime wall) { return FormatFields(wall) + "Z"; }

std::string FormatLocalWithOffset(const Parsed& parsed) {
  // Local time is UTC plus offset, so the offset is taken off: 10:00 with +02:00 is the instant
  // 08:00 UTC.
  auto instant = parsed.wall - minutes{parsed.offsetMinutes.value_or(0)};
  // Straight from the seconds: the system clock's nanoseconds span only the years 1678 to 2262.
  std::time_t seconds = floor<std::chrono::seconds>(instant).time_since_epoch().count();
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_gmtoff is in seconds east of UTC and includes daylight saving at that instant.
  long offset = local.tm_gmtoff / 60;
  auto localWall = instant + std::chrono::seconds{local.tm_gmtoff};
  if (offset == 0) return FormatFields(localWall) + "Z";
  // The sign is printed separately: -210 minutes becomes 210 / 60 = 3 and 210 % 60 = 30, written
  // "-03:30".
  long magnitude = offset < 0 ? -offset : offset;
  return FormatFields(localWall) + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

TDateTime ToDateTime(WallTime wall) {
  auto day = floor<days>(wall);
  year_month_day date{day};
  hh_mm_ss<milliseconds> time{wall - day};
  DateTimeParts parts;
  parts.year = static_cast<int>(date.year());
  parts.month = static_cast<int>(static_cast<unsigned>(date.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.hour = static_cast<int>(time.hours().count());
  parts.minute = static_cast<int>(time.minutes().count());
  parts.second = static_cast<int>(time.seconds().count());
  parts.millisecond = static_cast<int>(time.subseconds().count());
  return EncodeDateTime(parts);
}

// The reverse of ToDateTime, through the same calendar fields.
WallTime FromDateTime(TDateTime value) {
  DateTimeParts parts = DecodeDateTime(value);
  year_month_day date{year{parts.year}, month{static_cast<unsigned>(parts.month)},
                      day{static_cast<unsigned>(parts.day)}};
  return sys_days{date} + hours{parts.hour} + minutes{parts.minute} + seconds{parts.second} +
         milliseconds{parts.millisecond};
}

}  // namespace qta::iso

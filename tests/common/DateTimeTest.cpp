/*
 * Checks the conversions between calendar parts, a day count held in a double, text and time_t.
 * The count starts at 1899-12-30, with the time of day as its fraction. Tests that depend on local
 * time fix the zone through a scoped helper, because the conversions follow the process-wide TZ
 * setting. Results are mostly compared as formatted text, which makes a failure readable.
 */
#include "common/DateTime.h"

#include <cmath>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace qta;

namespace {

// Runs the test body in the given time zone and puts the previous one back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The old value is copied into a string at once, since the pointer from getenv may no longer
    // be valid after setenv.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    // The C library takes over a changed TZ here; without it, localtime_r could go on using the
    // previous zone.
    tzset();
  }
  ~TimeZone() {
    // An empty saved_ means there is no earlier value to put back, so the variable is removed.
    if (saved_.empty()) unsetenv("TZ");
    else setenv("TZ", saved_.c_str(), 1);
    tzset();
  }

 private:
  std::string saved_;
};

// Shows milliseconds, so that comparisons by text also catch rounding errors below a second.
std::string Iso(TDateTime value) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value); }

}  // namespace

// Before the origin the sign belongs to the day and the fraction is still added forward: -1.25 is
// day -1, 1899-12-29, plus a quarter day, so 06:00 and not 18:00 of the day before.
TEST(DateTime, EncodesDaysSince18991230) {
  struct Case {
    DateTimeParts parts;
    double value;
  } cases[] =
      {
          {{1899, 12, 30, 0, 0, 0, 0}, 0.0},   {{1899, 12, 31, 12, 0, 0, 0}, 1.5},
          {{1900, 3, 1, 0, 0, 0, 0}, 61.0},    {{2026, 5, 4, 6, 0, 0, 0}, 46146.25},
          {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the origin the fraction still counts forward in the day
          {{1, 1, 1, 0, 0, 0, 0}, -693593.0},  {{9999, 12, 31, 18, 0, 0, 0}, 2958465.75},
      };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value) << c.value;
    DateTimeParts back = DecodeDateTime(c.value);
    // Re-encoding the decoded parts also covers the minute, second and millisecond, which are not
    // compared one by one below.
    EXPECT_EQ(Iso(c.value), Iso(EncodeDateTime(back)));
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
  }
}

TEST(DateTime, DecodingRoundsToTheMillisecondAcrossMidnight) {
  // 0.2 ms before the end of 2026-05-04. Rounding gives a full 86400000 ms, which has to carry
  // into the next date instead of showing as hour 24.
  TDateTime almostMidnight = 46146.0 + (86400000.0 - 0.2) / 86400000.0;
  EXPECT_EQ(Iso(almostMidnight), "2026-05-05 00:00:00.000");
  EXPECT_EQ(Iso(EncodeDateTime({2026, 5, 4, 23, 59, 59, 999})), "2026-05-04 23:59:59.999");
}

// Whatever double a hive or a peer holds, the conversions stay in years 1 to 9999 (NaN as the origin).
TEST(DateTime, MomentsOutsideTheRangeAreInvalidAndConvertAtItsEnds) {
  // The last whole second of year 9999. Values beyond the end are formatted as this second, and
  // values before the start as 0001-01-01.
  const std::string last = "9999-12-31 23:59:59";
  EXPECT_TRUE(IsValidDateTime(*ParseISO8601(last)));
  EXPECT_TRUE(IsValidDateTime(*ParseISO8601("0001-01-01 00:00:00")));
  for (double outside : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 2958466.0, -693594.0})
    EXPECT_FALSE(IsValidDateTime(outside)) << outside;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", 1e300), last);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", HUGE_VAL), last);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", -1e300), "0001-01-01");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", std::nan("")), "1899-12-30 00:00:00");
  EXPECT_EQ(DecodeDateTime(-1e300).year, 1);
}

TEST(DateTime, FormatPatterns) {
  // Each field has a different number, so a pattern that mixed up two of them, such as month and
  // minute, would show.
  TDateTime t = EncodeDateTime({2026, 1, 2, 3, 4, 5, 6});
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2026-01-02 03:04:05"},
      {"yyyymmdd", "20260102"},
      {"dd/mm/yy", "02/01/26"},
      {"hh:nn:ss.zzz", "03:04:05.006"},
      {"yyyy-mm-ddThh:nn:ss", "2026-01-02T03:04:05"},
      {"YYYY-MM-DD", "2026-01-02"},
      {"[x] at hh", "[x] at 03"},
  };
  // "mm" is the month and "nn" the minute. Letters count in either case, and characters that
  // belong to no field, such as T or the brackets, are copied through.
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.text) << c.pattern;
}

// Text without an offset is taken as local time unchanged; text with one is converted to the local
// zone. 10:30+04:30 is 06:00 UTC, and in Madrid in May that is 08:00. Digits finer than a
// millisecond do not survive.
TEST(DateTime, ParsesISO8601LocalAndWithOffsets) {
  TimeZone zone("Europe/Madrid");
  struct Case {
    const char* text;
    const char* local;
  } cases[] = {
      {"2026-05-04T08:00:00", "2026-05-04 08:00:00.000"},
      {"2026-05-04 08:00:00", "2026-05-04 08:00:00.000"},
      {"2026-05-04T08:00:00.5", "2026-05-04 08:00:00.500"},
      {"2026-05-04T08:00:00.123456", "2026-05-04 08:00:00.123"},
      {"2026-05-04T06:00:00Z", "2026-05-04 08:00:00.000"},       // summer: UTC+2
      {"2026-01-04T06:00:00+00:00", "2026-01-04 07:00:00.000"},  // winter: UTC+1
      {"2026-05-04T10:30:00+04:30", "2026-05-04 08:00:00.000"},
      {"2026-05-04T00:00:00-0300", "2026-05-04 05:00:00.000"},
      {"2024-02-29T12:00:00", "2024-02-29 12:00:00.000"},
  };
  for (const Case& c : cases) {
    std::optional<TDateTime> value = ParseISO8601(c.text);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(Iso(*value), c.local) << c.text;
  }
  for (const char* bad :
       {"", "2026-05-04", "2026-13-01T00:00:00", "2025-02-29T00:00:00", "2026-05-04T24:00:00", "2026-05-04T08:00",
        "2026-05-04T08:00:00+", "2026-05-04T08:00:00 junk", "26-05-04T08:00:00", "2026-05-04T08:00:00."}) {
    // The refused texts include a date alone, missing seconds, hour 24, 29 February in a common
    // year, a two-digit year, a bare "+" or "." and trailing text.
    EXPECT_FALSE(ParseISO8601(bad)) << bad;
  }
}

TEST(DateTime, TimeTAndOffsetsFollowTheLocalZone) {
  TimeZone zone("Europe/Madrid");
  std::time_t t = 1777874400;  // 2026-05-04 06:00:00 UTC
  TDateTime local = FromTimeT(t);
  EXPECT_EQ(Iso(local), "2026-05-04 08:00:00.000");
  EXPECT_EQ(ToTimeT(local), t);
  // The offset belongs to the moment asked about, not to today: 120 minutes in May and 60 in
  // January.
  EXPECT_EQ(LocalUtcOffsetMinutes(local), 120);
  EXPECT_EQ(LocalUtcOffsetMinutes(EncodeDateTime({2026, 1, 4, 8, 0, 0, 0})), 60);
  // Now() is bracketed by two clock readings, so the test also holds when a second ticks over in
  // between.
  std::time_t before = std::time(nullptr);
  TDateTime now = Now();
  std::time_t after = std::time(nullptr);
  EXPECT_GE(ToTimeT(now), before);
  EXPECT_LE(ToTimeT(now), after);
}

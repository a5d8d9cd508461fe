// The punch world's "yesterday" at the hours of the machine's day where its zone and the machine's differ in
// date: a test's punch times must fall inside the service's first read whenever the test runs.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return timegm(&parts);
}

// The day before `now` as the world's zone in the system's tzdata has it, which is what the service reads by.
std::string YesterdayByTzdata(std::time_t now) {
  setenv("TZ", WorldZone, 1);
  tzset();
  const std::time_t when = now - 86400;
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

TEST(WorldDates, YesterdayIsTheWorldZonesYesterdayAtEveryHourOfAUtcMachine) {
  setenv("TZ", "UTC", 1);  // the machine's zone while the test computes its dates
  tzset();
  const struct {
    std::time_t now;
    const char* yesterday;
  } cases[] = {
      {Utc(2026, 12, 20, 12, 0, 0), "2026-12-19"},    // same date in both zones
      {Utc(2026, 12, 20, 18, 29, 59), "2026-12-19"},  // 23:59:59 in the world
      {Utc(2026, 12, 20, 18, 30, 0), "2026-12-20"},   // midnight in the world, still the 20th on the machine
      {Utc(2026, 12, 20, 19, 30, 0), "2026-12-20"},
      {Utc(2026, 12, 20, 23, 50, 0), "2026-12-20"},
      {Utc(2026, 12, 21, 0, 10, 0), "2026-12-20"},
      {Utc(2028, 3, 1, 18, 45, 0), "2028-03-01"},   // the day after a leap day
      {Utc(2026, 12, 31, 20, 0, 0), "2026-12-31"},  // new year in the world only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YesterdayAt(c.now), c.yesterday) << c.now;
    EXPECT_EQ(YesterdayAt(c.now), YesterdayByTzdata(c.now)) << c.now;
    setenv("TZ", "UTC", 1);
    tzset();
  }
}

}  // namespace
}  // namespace qta::test

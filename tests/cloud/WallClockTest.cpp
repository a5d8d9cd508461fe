// Wall times of Europe/Madrid's spring-forward and autumn days become instants with an explicit choice, and the
// texts sent to the cloud service carry the offset of that instant. Each test case is its own
// process, so setting TZ here touches no other test.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "cloud/CloudDateTime.h"
#include "common/WallClock.h"

namespace qta {
namespace {

class Madrid : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Madrid", 1);
    tzset();
  }
};

TDateTime Wall(int month, int day, int hour, int minute) {
  return EncodeDateTime(DateTimeParts{2026, month, day, hour, minute, 0, 0});
}

int64_t Utc(int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = 2026 - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  return static_cast<int64_t>(timegm(&parts));
}

TEST_F(Madrid, NowIsWrittenFromTheInstantInBothPassesOfTheRepeatedHour) {
  EXPECT_EQ(cloud::CloudInstantText(Utc(10, 25, 0, 45), 0), "2026-10-25T02:45:00.000+02:00");
  EXPECT_EQ(cloud::CloudInstantText(Utc(10, 25, 1, 45), 250), "2026-10-25T02:45:00.250+01:00");
  EXPECT_EQ(cloud::CloudInstantText(Utc(3, 29, 1, 0), 0), "2026-03-29T03:00:00.000+02:00");
}

TEST_F(Madrid, TheNextBeatIsTheInstantItsTickFiresAndNeverBeforeNow) {
  struct Case {
    TDateTime wall;
    int64_t now;
    int64_t expected;
  };
  const Case cases[] = {
      // At 01:35 CET on the spring day the tick due at 02:00 (+1 minute) fires once the clock has jumped.
      {Wall(3, 29, 2, 1), Utc(3, 29, 0, 35), Utc(3, 29, 1, 1)},
      // In the repeated hour: the first pass while it is ahead, the second pass once the first is behind.
      {Wall(10, 25, 2, 31), Utc(10, 25, 0, 15), Utc(10, 25, 0, 31)},
      {Wall(10, 25, 2, 31), Utc(10, 25, 1, 15), Utc(10, 25, 1, 31)},
      {Wall(10, 25, 3, 1), Utc(10, 25, 0, 45), Utc(10, 25, 2, 1)},
      {Wall(6, 12, 10, 31), Utc(6, 12, 8, 0), Utc(6, 12, 8, 31)},
  };
  for (const Case& c : cases) {
    const int64_t beat = WallInstantNotBefore(c.wall, c.now);
    EXPECT_EQ(beat, c.expected) << FormatDateTime("yyyy-mm-dd hh:nn", c.wall);
    EXPECT_GT(beat, c.now);
  }
}

}  // namespace
}  // namespace qta

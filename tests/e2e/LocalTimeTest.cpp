// Punches of Europe/Madrid's spring-forward and autumn days through the real service: each goes out with the
// offset of the instant it stands for, so no two punches an hour apart become the same moment.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string MadridBody(const std::string& time, int employee) {
  return "{\"now\":\"" + time + "\",\"clock_time\":\"" + time + "\",\"employee_id\":" + std::to_string(employee) +
         ",\"observations\":\"\"}";
}

TEST(LocalTimeTest, SpringGapAndAutumnHourPunchesCarryTheOffsetOfTheirInstant) {
  PunchWorld world;
  // The service inherits the zone; the world's fixed zone was only for the other tests' expected bodies.
  setenv("TZ", "Europe/Madrid", 1);
  tzset();
  world.Set("1_ultim_llegit", "sz", "2026-03-29 00:00:00");
  world.terminal(1).Punch("2026-03-29 01:30:00", "1", "0");
  world.terminal(1).Punch("2026-03-29 02:30:00", "2", "0");  // never shown by a Madrid clock
  world.terminal(1).Punch("2026-03-29 03:30:00", "3", "0");
  world.terminal(1).Punch("2026-10-25 02:30:00", "4", "0");  // shown twice: its first pass
  world.terminal(1).Punch("2026-10-25 03:30:00", "5", "0");
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(),
              ElementsAre(FactorialCall{"toggle_clock", MadridBody("2026-03-29T01:30:00.000+01:00", 1)},
                          FactorialCall{"toggle_clock", MadridBody("2026-03-29T02:30:00.000+01:00", 2)},
                          FactorialCall{"toggle_clock", MadridBody("2026-03-29T03:30:00.000+02:00", 3)},
                          FactorialCall{"toggle_clock", MadridBody("2026-10-25T02:30:00.000+02:00", 4)},
                          FactorialCall{"toggle_clock", MadridBody("2026-10-25T03:30:00.000+01:00", 5)}));
  EXPECT_THAT(world.Refused(), IsEmpty());
}

}  // namespace
}  // namespace qta::test

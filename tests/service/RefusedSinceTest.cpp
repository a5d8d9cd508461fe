// The --since values of "refused": the local forms an administrator types, as the punch times are stored.

#include <stdexcept>

#include <gtest/gtest.h>

#include "service/RefusedCommand.h"

using qta::refused::SinceBound;

// A date alone means the start of that day, and missing seconds become 00. The T turns into a
// blank, as in the stored punch times, and 2028-02-29 passes as a leap day.
TEST(RefusedSince, LocalDatesAndDateTimesBecomeStoredPunchTimes) {
  const struct {
    const char* typed;
    const char* bound;
  } cases[] = {
      {"2026-12-19", "2026-12-19 00:00:00"},          {"2026-12-19T08:00", "2026-12-19 08:00:00"},
      {"2026-12-19 08:00", "2026-12-19 08:00:00"},    {"2026-12-19T23:59:59", "2026-12-19 23:59:59"},
      {"2028-02-29T07:00:01", "2028-02-29 07:00:01"},
  };
  for (const auto& c : cases) EXPECT_EQ(SinceBound(c.typed), c.bound) << c.typed;
}

TEST(RefusedSince, AnythingElseIsRefusedWithTheFormsToUse) {
  // Zones are refused because the bound is local time. So are 2026-02-29, which is no leap day,
  // hour 24 and second 60.
  for (const char* typed : {"", "2026-12", "2026-12-19T08", "2026-12-19T08:00Z", "2026-12-19T08:00:00+01:00",
                            "2026-02-29", "2026-12-32", "2026-12-19T24:00", "19/12/2026", "2026-12-19T08:00:60"}) {
    try {
      SinceBound(typed);
      ADD_FAILURE() << typed << " was taken";
    } catch (const std::invalid_argument& e) {
      // The typed text is quoted back unchanged, followed by the accepted forms.
      EXPECT_EQ(std::string(e.what()), std::string("\"") + typed +
                                           "\" is not a local date (2026-12-19) or date-time (2026-12-19T08:00 or "
                                           "2026-12-19T08:00:00)");
    }
  }
}

#include "biostar/IsoDateTime.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace qta::iso {
namespace {

// The ends of the years a date can name are shown like any other moment (the conversion once went through the
// system clock's nanoseconds, which end in 2262).
TEST(IsoDateTime, TheFirstAndLastYearsAreShownInLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  for (const char* text : {"0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z", "2026-05-04T08:00:00.000Z"}) {
    auto parsed = Parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(FormatLocalWithOffset(*parsed), text);
  }
}

}  // namespace
}  // namespace qta::iso

// The attendance body and its time text, under several time zones (each test case is its own process, so
// setting TZ here touches no other test).

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "service/AttendanceBody.h"

namespace qta {
namespace {

// Replaces any TZ already set and makes the C library read it again. Call it before
// AttendanceTime, because the zone belongs to the whole process and stays until the next call.
void UseTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

TEST(AttendanceTimeTest, CarriesMillisecondsAndTheOffsetOfThatMoment) {
  // A zone, a local punch time in it, and the text expected for that moment. The rows cover a zero
  // offset written as Z, a negative one, and one with half an hour in it.
  struct Case {
    const char* zone;
    const char* punch;
    const char* expected;
  };
  const Case cases[] = {
      {"Europe/Madrid", "2025-06-12 10:30:00", "2025-06-12T10:30:00.000+02:00"},
      {"Europe/Madrid", "2025-01-15 08:05:09", "2025-01-15T08:05:09.000+01:00"},
      {"UTC", "2025-06-12 10:30:00", "2025-06-12T10:30:00.000Z"},
      {"America/New_York", "2025-06-12 23:59:59", "2025-06-12T23:59:59.000-04:00"},
      {"Asia/Kolkata", "2024-02-29 00:00:00", "2024-02-29T00:00:00.000+05:30"},
      // 02:00 to 03:00 never shows on the spring day: the offset from before the jump, so 02:30 stays an hour
      // after 01:30 rather than becoming its instant.
      {"Europe/Madrid", "2026-03-29 01:30:00", "2026-03-29T01:30:00.000+01:00"},
      {"Europe/Madrid", "2026-03-29 02:30:00", "2026-03-29T02:30:00.000+01:00"},
      {"Europe/Madrid", "2026-03-29 03:30:00", "2026-03-29T03:30:00.000+02:00"},
      // The repeated autumn hour is always its first pass.
      {"Europe/Madrid", "2026-10-25 01:30:00", "2026-10-25T01:30:00.000+02:00"},
      {"Europe/Madrid", "2026-10-25 02:30:00", "2026-10-25T02:30:00.000+02:00"},
      {"Europe/Madrid", "2026-10-25 03:30:00", "2026-10-25T03:30:00.000+01:00"},
  };
  for (const Case& c : cases) {
    // Set anew for each row, since neighbouring rows may use different zones.
    UseTimeZone(c.zone);
    EXPECT_EQ(AttendanceTime(c.punch), c.expected) << c.zone << " " << c.punch;
  }
}

TEST(AttendanceTimeTest, KeepsEverySecondOfTheDayExactly) {
  // 2025-03-30 is the day Madrid moves its clocks forward, so the loop also passes through the
  // hour that never shows, whose digits must come out unchanged.
  UseTimeZone("Europe/Madrid");
  // A step of 7 shares no factor with 60, so every second and minute value comes up without trying
  // all 86400 times.
  for (int second = 0; second < 86400; second += 7) {
    // 19 characters of date and time plus the terminating zero.
    char punch[20];
    std::snprintf(punch, sizeof punch, "2025-03-30 %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    std::string expected = punch;
    // Index 10 is the blank between the date and the time.
    expected[10] = 'T';
    // The first 23 characters are the 19 of the punch plus ".000". The offset after them is left
    // out because it changes during this day.
    EXPECT_EQ(AttendanceTime(punch).substr(0, 23), expected + ".000") << punch;
  }
}

TEST(AttendanceTimeTest, RefusesTextThatIsNotAPunchTime) {
  UseTimeZone("UTC");
  // Beyond wrong shapes, the list holds dates and times that only a calendar check refuses: 2025
  // has no February 29, June has no 31st, and hour 24 is not taken as midnight.
  for (const char* bad :
       {"", "2025-06-12", "2025-06-12 10:30:00x", "2025-13-01 00:00:00", "2025-02-29 10:00:00", "2025-06-31 10:00:00",
        "2025-06-12 24:00:00", "2025-06-12 10:60:00", "abcd-06-12 10:30:00", "2025-06-12 1a:30:00"}) {
    try {
      AttendanceTime(bad);
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const AttendanceBodyError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("invalid punch time \"") + bad + "\"");
    }
  }
}

// A ready-made time text, so the body tests depend on no time zone. The body carries it twice, as
// now and as clock_time.
constexpr const char* T = "2025-06-12T10:30:00.000+02:00";

TEST(AttendanceBodyTest, MembersInOrderWithoutBlanks) {
  // Ids go in as bare numbers, without quotes. An empty break id leaves its member out altogether;
  // a given one stands between employee_id and observations.
  EXPECT_EQ(AttendanceBody(T, "202", ""),
            R"({"now":"2025-06-12T10:30:00.000+02:00","clock_time":"2025-06-12T10:30:00.000+02:00",)"
            R"("employee_id":202,"observations":""})");
  EXPECT_EQ(AttendanceBody(T, "202", "7"),
            R"({"now":"2025-06-12T10:30:00.000+02:00","clock_time":"2025-06-12T10:30:00.000+02:00",)"
            R"("employee_id":202,"time_settings_break_configuration_id":7,"observations":""})");
}

TEST(AttendanceBodyTest, BreakIdOfBlanksIsLeftOutAndSurroundingBlanksIgnored) {
  EXPECT_EQ(AttendanceBody(T, "5", "   "), AttendanceBody(T, "5", ""));
  EXPECT_EQ(AttendanceBody(T, "5", " \t"), AttendanceBody(T, "5", ""));
  EXPECT_EQ(AttendanceBody(T, "5", " 7 "), AttendanceBody(T, "5", "7"));
}

TEST(AttendanceBodyTest, LeadingZerosAreDroppedSoTheNumberIsValidJson) {
  // JSON allows no leading zeros in a number, so "0042" must become 42. A lone "0" still has to
  // keep its one digit.
  EXPECT_EQ(AttendanceBody(T, "0042", "007"), AttendanceBody(T, "42", "7"));
  EXPECT_NE(AttendanceBody(T, "0", "").find("\"employee_id\":0,"), std::string::npos);
}

TEST(AttendanceBodyTest, RefusesValuesThatWouldNotBePlainNumbers) {
  // The employee id is not trimmed: "12 " is refused, whereas blanks around a break id are
  // ignored. One entry would add a member of its own to the body, and the last is a digit outside
  // ASCII.
  for (const char* id : {"", "12a", "-5", "+5", "1.5", "1e3", "12 ", "1,\"x\":2", "٣"}) {
    try {
      AttendanceBody(T, id, "");
      ADD_FAILURE() << "employee id accepted: " << id;
    } catch (const AttendanceBodyError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("employee id \"") + id + "\" is not a whole number");
    }
  }
  // Only surrounding blanks are forgiven in a break id, so "7 8" is refused for the blank inside
  // it.
  for (const char* breakId : {"abc", "7;", "-1", "7 8", "null"}) {
    try {
      AttendanceBody(T, "5", breakId);
      ADD_FAILURE() << "break id accepted: " << breakId;
    } catch (const AttendanceBodyError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("break configuration id \"") + breakId + "\" is not a whole number");
    }
  }
}

}  // namespace
}  // namespace qta

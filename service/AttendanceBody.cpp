#include "service/AttendanceBody.h"

#include <fmt/format.h>

#include "cloud/CloudDateTime.h"
#include "common/DateTime.h"
#include "common/Text.h"

namespace qta {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The number at 1-based positions first..last, or -1 when any of them is not a digit.
int DigitsAt(std::string_view text, size_t first, size_t last) {
  int value = 0;
  for (size_t i = first - 1; i < last; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The decimal text of a plain non-negative integer, without leading zeros (JSON forbids them), or nothing.
std::string JsonInteger(std::string_view text) {
  if (text.empty()) return {};
  for (char ch : text)
    if (ch < '0' || ch > '9') return {};
  const size_t firstSignificant = text.find_first_not_of('0');
  return firstSignificant == std::string_view::npos ? "0" : std::string(text.substr(firstSignificant));
}

}  // namespace

std::string AttendanceTime(std::string_view punchTime) {
  DateTimeParts parts;
  if (punchTime.size() == 19) {
    parts.year = DigitsAt(punchTime, 1, 4);
    parts.month = DigitsAt(punchTime, 6, 7);
    parts.day = DigitsAt(punchTime, 9, 10);
    parts.hour = DigitsAt(punchTime, 12, 13);
    parts.minute = DigitsAt(punchTime, 15, 16);
    parts.second = DigitsAt(punchTime, 18, 19);
  }
  const bool valid = punchTime.size() == 19 && parts.year >= 1 && parts.month >= 1 && parts.month <= 12 &&
                     parts.day >= 1 && parts.day <= DaysInMonth(parts.year, parts.month) && parts.hour >= 0 &&
                     parts.hour <= 23 && parts.minute >= 0 && parts.minute <= 59 && parts.second >= 0 &&
                     parts.second <= 59;
  if (!valid) throw AttendanceBodyError(fmt::format("invalid punch time \"{}\"", punchTime));

  // The cloud service takes the same form, so one formatter serves both.
  return cloud::CloudDateTimeText(EncodeDateTime(parts));
}

std::string AttendanceBody(std::string_view attendanceTime, std::string_view employeeId,
                           std::string_view breakConfigurationId) {
  const std::string id = JsonInteger(employeeId);
  if (id.empty()) throw AttendanceBodyError(fmt::format("employee id \"{}\" is not a whole number", employeeId));

  std::string breakMember;
  if (const std::string_view breakText = text::Trim(breakConfigurationId); !breakText.empty()) {
    const std::string breakId = JsonInteger(breakText);
    if (breakId.empty())
      throw AttendanceBodyError(
          fmt::format("break configuration id \"{}\" is not a whole number", breakConfigurationId));
    breakMember = ",\"time_settings_break_configuration_id\":" + breakId;
  }

  // The time is ours (digits, "-", ":", ".", "T", "+", "Z"), so it needs no escaping.
  return fmt::format("{{\"now\":\"{0}\",\"clock_time\":\"{0}\",\"employee_id\":{1}{2},\"observations\":\"\"}}",
                     attendanceTime, id, breakMember);
}

}  // namespace qta

#pragma once
// The JSON body of one attendance call to Factorial and the punch time in the form it carries.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qta {

// A punch whose data cannot go into an attendance body; what() says which value and why.
class AttendanceBodyError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The punch time "yyyy-mm-dd hh:nn:ss" (local, read by fixed positions) as ISO 8601 with milliseconds and the
// local offset at that moment: "2025-06-12T10:30:00.000+02:00", or "...Z" where the offset is zero.
// Raises AttendanceBodyError when the text is not such a time.
std::string AttendanceTime(std::string_view punchTime);

// {"now":T,"clock_time":T,"employee_id":ID,"time_settings_break_configuration_id":B,"observations":""} with no
// blanks between tokens. B is left out when the break configuration id is empty or blanks only. The employee id
// and B go out as JSON numbers, so each must be a plain decimal integer (surrounding blanks of B ignored);
// anything else raises AttendanceBodyError rather than sending a malformed body.
std::string AttendanceBody(std::string_view attendanceTime, std::string_view employeeId,
                           std::string_view breakConfigurationId);

}  // namespace qta

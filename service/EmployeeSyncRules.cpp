/*
 * Turns one employee object into the view the terminals work with, and supplies the lookups and
 * log text around it. Members are read as text and checked in a fixed order: id, location, company
 * identifier, exclusion, then name and last day. The first check that fails raises, so the later
 * ones are not reached. No state is kept between calls.
 */
#include "service/EmployeeSyncRules.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "common/Encoding.h"
#include "common/FaceID.h"
#include "common/Text.h"

namespace qta::users {

namespace {

// The company identifier in decimal ("0042" -> "42"), or nothing when the text is not an integer.
std::optional<std::string> NormaliseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // The sign is already off because from_chars takes no plus sign; it is put back at the end, so
  // "-007" gives "-7" and "+5" gives "5".
  if (!text::IsPlainDecimal(digits)) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A run of digits too long for long long sets error and counts as no integer.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::to_string(negative ? -value : value);
}

// yyyymmdd of a "yyyy-mm-dd" text read by fixed positions, or nothing when those are no calendar date.
std::optional<int> DateYmd(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!text::IsPlainDecimal(y) || !text::IsPlainDecimal(m) || !text::IsPlainDecimal(d)) return std::nullopt;
  int year = std::stoi(std::string(y)), month = std::stoi(std::string(m)), day = std::stoi(std::string(d));
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  // 2024, 3 and 31 give 20240000 + 300 + 31 = 20240331, so comparing two such numbers compares
  // their dates.
  return year * 10000 + month * 100 + day;
}

bool IsNull(const json::Json& object, std::string_view member) {
  auto it = object.find(member);
  return it == object.end() || it->is_null();
}

}  // namespace

std::string MemberText(const json::Json& object, std::string_view member) {
  if (!object.is_object()) return {};
  auto it = object.find(member);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

bool ListContains(std::string_view list, std::string_view item) {
  // The commas added at both ends make only whole entries match: "12,345" becomes ",12,345,",
  // where ",345," is found and ",34," is not. Spaces count as part of an entry. An empty item
  // matches an empty list, so callers must rule it out first.
  std::string haystack = "," + std::string(list) + ",";
  return haystack.find("," + std::string(item) + ",") != std::string::npos;
}

EmployeeView ReadEmployee(const json::Json& element, const SyncRules& rules, int today) {
  EmployeeView employee;
  employee.id = MemberText(element, "id");
  if (employee.id.empty()) throw std::runtime_error("employee.id EMPTY");

  // An employee without a location belongs to no excluded one (an empty entry of the list must not match it).
  const std::string location = MemberText(element, "location_id");
  if (!location.empty() && ListContains(rules.excludedLocations, location))
    throw EmployeeOfExcludedLocation("employee " + employee.id + " is from location id \"" + location +
                                     "\" not used in this installation");

  if (IsNull(element, "company_identifier")) {
    // Without this mode the employee id names the user, so a missing identifier just stays empty.
    if (rules.companyIdentifierMode)
      throw std::runtime_error("employee.id=" + employee.id + " has not \"company_identifier\".");
  } else {
    const std::string text = MemberText(element, "company_identifier");
    auto normalised = NormaliseInteger(text);
    if (!normalised) throw std::runtime_error("company_identifier=\"" + text + "\" is not a valid integer.");
    employee.companyIdentifier = *normalised;
  }

  // Not empty in either mode: a missing id or, where it is needed, a missing identifier has raised
  // above.
  employee.terminalId = rules.companyIdentifierMode ? employee.companyIdentifier : employee.id;
  if (ListContains(rules.excludedUserIds, employee.terminalId)) {
    employee.excluded = true;
    // Name and termination keep their defaults, so a bad date on an excluded employee raises
    // nothing.
    return employee;
  }
  employee.name = MemberText(element, "full_name");

  // With the option off the date is not even parsed. A last day of 20240331 counts as terminated
  // when today is 20240401, not when it is 20240331.
  if (rules.deleteTerminated && !IsNull(element, "terminated_on")) {
    const std::string text = MemberText(element, "terminated_on");
    auto lastDay = DateYmd(text);
    if (!lastDay) throw std::runtime_error("terminated_on=\"" + text + "\" is not a valid date.");
    // The last day itself is still a working day.
    employee.terminated = *lastDay < today;
  }
  return employee;
}

std::unordered_set<std::string> TerminalUserIds(std::string_view reply) {
  std::unordered_set<std::string> ids;
  for (const auto& item : TFaceID::ReplyAttributes(reply))
    if (item.key == "id" && item.closed) ids.emplace(item.value);
  return ids;
}

std::string FieldList(const EmployeeView& employee, std::string_view checkType, std::string_view cardNum,
                      std::string_view faceData) {
  return employee.id + "  company_identifier=" + employee.companyIdentifier + "  name=" + employee.name +
         "  check_type=" + std::string(checkType) + "  card_num=" + std::string(cardNum) +
         "  face_data=" + enc::Utf8Left(faceData, 20);
}

}  // namespace qta::users

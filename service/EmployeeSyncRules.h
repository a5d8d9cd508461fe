#pragma once
// The rules of the users run that need no terminal, store or network: how one Factorial employee of a page
// becomes the terminal user it stands for, which employees are skipped or terminated, how a terminal's user
// list is searched, and the field list of the log lines. Errors are std::runtime_error carrying the log text.

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/Json.h"

namespace qta::users {

// The settings of one run that every employee step consults.
struct SyncRules {
  bool companyIdentifierMode = false;  // "hanvon-id" is "company_identifier"
  bool deleteTerminated = true;        // "CB_delete_user_if_terminated_date"
  std::string excludedLocations;       // "locations_not_selected_1", comma-separated
  std::string excludedUserIds;         // "E_company_identifier_list_not_included", comma-separated
};

// One employee as the terminals see it.
struct EmployeeView {
  std::string id;                 // Factorial employee id: the cache key
  std::string companyIdentifier;  // the company identifier as a decimal integer, or empty
  std::string terminalId;         // H: the id the terminals know the user by
  std::string name;               // empty when Factorial has none
  bool terminated = false;        // the delete option is on and the last day lies before today
  bool excluded = false;          // H is on the never-synchronised list: skip without a line
};

// An employee of a location the administrator left out: reported as the other failures are, but it is the
// site's choice, not a failure of the run.
class EmployeeOfExcludedLocation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one element of a page's "data" array. today is the local date as yyyymmdd. Raises with the texts
// "employee.id EMPTY", "employee X is from location id ..." and the company identifier errors.
EmployeeView ReadEmployee(const json::Json& element, const SyncRules& rules, int today);

// A JSON member as text: strings as they are, numbers and booleans as JSON writes them, null or absent as "".
std::string MemberText(const json::Json& object, std::string_view member);

// Whether item is one of the comma-separated entries of list (exact text).
bool ListContains(std::string_view list, std::string_view item);

// The value of every id="..." attribute of a GetEmployeeID() reply. A user is on the terminal when its H is
// in this set: the same answer as searching the reply for id="H", at a cost that does not grow with the list.
std::unordered_set<std::string> TerminalUserIds(std::string_view reply);

// id + "  company_identifier=" + CI + "  name=" + name + "  check_type=" + ... + "  face_data=" + the first 20
// characters of face_data. The terminal password never appears here.
std::string FieldList(const EmployeeView& employee, std::string_view checkType, std::string_view cardNum,
                      std::string_view faceData);

}  // namespace qta::users

/*
 * Turns small JSON elements, terminal replies and page texts into the values the employee sync
 * works with, and checks both the values and the exact refusal texts. For ReadEmployee, a test
 * sets up SyncRules, passes an element with a fixed day, and reads the resulting EmployeeView;
 * refusals arrive as exceptions, which ErrorOf turns into text for table comparison. The remaining
 * tests call the helpers for terminal ids, field lists and pages directly. No test depends on
 * another, since rules and elements are local to each.
 */
#include "service/EmployeeSyncRules.h"
#include "service/EmployeesPage.h"

#include <gtest/gtest.h>

using namespace qta::users;
using json = qta::json::Json;

namespace {

// The day as a yyyymmdd number: 2026-12-20 is 20261220. It is fixed so that the termination cases
// don't depend on the clock.
constexpr int kToday = 20261220;

// Gives the refusal text, or "" when the element was accepted, so one table can compare both
// outcomes.
std::string ErrorOf(const json& element, const SyncRules& rules) {
  try {
    ReadEmployee(element, rules, kToday);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(ReadEmployee, TerminalIdFollowsTheIdentifierMode) {
  const json element = {{"id", 7}, {"company_identifier", "0042"}, {"full_name", "Ana"}, {"location_id", 3}};
  SyncRules byId;
  SyncRules byCompany;
  byCompany.companyIdentifierMode = true;

  // The numeric id 7 comes back as text, and "0042" loses its leading zeros. The same element is
  // read under both rules, so only the mode can change terminalId, from "7" to "42".
  EmployeeView a = ReadEmployee(element, byId, kToday);
  EXPECT_EQ(a.id, "7");
  EXPECT_EQ(a.companyIdentifier, "42");
  EXPECT_EQ(a.terminalId, "7");
  EXPECT_EQ(a.name, "Ana");
  EXPECT_FALSE(a.terminated);
  EXPECT_FALSE(a.excluded);

  EmployeeView b = ReadEmployee(element, byCompany, kToday);
  EXPECT_EQ(b.id, "7");
  EXPECT_EQ(b.terminalId, "42");

  // A numeric identifier and a null name.
  EmployeeView c = ReadEmployee({{"id", "9"}, {"company_identifier", 15}, {"full_name", nullptr}}, byCompany, kToday);
  EXPECT_EQ(c.terminalId, "15");
  EXPECT_EQ(c.name, "");
}

TEST(ReadEmployee, RefusesWithTheTextsOfTheLog) {
  SyncRules rules;
  // Entries are compared whole: location 8 is refused below, while 58 is accepted although both of
  // its digits stand in the list.
  rules.excludedLocations = "5,8";
  // Copied after the locations are set, so both rule sets exclude them. The cases hold references
  // to these two objects, not copies.
  SyncRules company = rules;
  company.companyIdentifierMode = true;
  struct Case {
    json element;
    const SyncRules& rules;
    std::string error;
  } cases[] = {
      {{{"id", ""}}, rules, "employee.id EMPTY"},
      {{{"full_name", "No id"}}, rules, "employee.id EMPTY"},
      {{{"id", 3}, {"location_id", 8}}, rules, "employee 3 is from location id \"8\" not used in this installation"},
      {{{"id", 3}, {"company_identifier", nullptr}}, company, "employee.id=3 has not \"company_identifier\"."},
      {{{"id", 3}}, company, "employee.id=3 has not \"company_identifier\"."},
      {{{"id", 3}, {"company_identifier", "12a"}}, rules, "company_identifier=\"12a\" is not a valid integer."},
      {{{"id", 3}, {"company_identifier", ""}}, rules, "company_identifier=\"\" is not a valid integer."},
      {{{"id", 3}, {"company_identifier", "4.5"}}, company, "company_identifier=\"4.5\" is not a valid integer."},
      {{{"id", 3}, {"terminated_on", "2026-13-01"}}, rules, "terminated_on=\"2026-13-01\" is not a valid date."},
  };
  // The element is printed on failure because the table rows have no name of their own.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.element, c.rules), c.error) << c.element.dump();

  // A null company identifier is fine when terminals know employees by id; so is a location not excluded,
  // and an employee without location even when the excluded list has an empty entry.
  EXPECT_EQ(ErrorOf({{"id", 3}, {"company_identifier", nullptr}, {"location_id", 58}}, rules), "");
  SyncRules emptyEntry = rules;
  emptyEntry.excludedLocations = "";
  EXPECT_EQ(ErrorOf({{"id", 3}, {"location_id", nullptr}}, emptyEntry), "");
  EXPECT_EQ(ErrorOf({{"id", 3}}, emptyEntry), "");
}

TEST(ReadEmployee, TerminatedOnlyAfterTheLastDayAndWhenTheOptionIsOn) {
  SyncRules on;
  SyncRules off;
  off.deleteTerminated = false;
  struct Case {
    json terminatedOn;
    // The last day itself still counts as employed: with today at 2026-12-20, the 19th is
    // terminated but the 20th is not. 2025-12-31 has a later month and day yet is terminated, so
    // the year has to weigh first.
    bool terminated;
  } cases[] = {
      {"2026-12-19", true}, {"2026-12-20", false}, {"2026-12-21", false}, {"2025-12-31", true}, {nullptr, false}};
  for (const Case& c : cases) {
    json element = {{"id", 1}, {"terminated_on", c.terminatedOn}};
    EXPECT_EQ(ReadEmployee(element, on, kToday).terminated, c.terminated) << c.terminatedOn;
    EXPECT_FALSE(ReadEmployee(element, off, kToday).terminated) << c.terminatedOn;
  }
  // With the option off the date is not even looked at.
  EXPECT_FALSE(ReadEmployee({{"id", 1}, {"terminated_on", "soon"}}, off, kToday).terminated);
}

TEST(ReadEmployee, ExcludedTerminalIdsAreSkipped) {
  SyncRules rules;
  rules.companyIdentifierMode = true;
  // The list is compared with the terminal id after its zeros are dropped: "042" becomes "42" and
  // matches. "4" does not match, although it is part of "42".
  rules.excludedUserIds = "100,42";
  EXPECT_TRUE(ReadEmployee({{"id", 1}, {"company_identifier", "042"}}, rules, kToday).excluded);
  EXPECT_FALSE(ReadEmployee({{"id", 1}, {"company_identifier", "4"}}, rules, kToday).excluded);
  // The list names terminal ids, so in id mode the Factorial id is what counts.
  rules.companyIdentifierMode = false;
  EXPECT_TRUE(ReadEmployee({{"id", 100}, {"company_identifier", "5"}}, rules, kToday).excluded);
  EXPECT_FALSE(ReadEmployee({{"id", 5}, {"company_identifier", "42"}}, rules, kToday).excluded);
}

TEST(TerminalUserIds, HoldsEveryIdOfTheReplyAndNothingElse) {
  // total="3" must not be taken for a user, and the reply's order doesn't matter because the
  // result is a set.
  auto ids = TerminalUserIds("Return(result=\"success\" total=\"3\" id=\"1\" id=\"202\" id=\"42\")");
  EXPECT_EQ(ids, (std::unordered_set<std::string>{"1", "202", "42"}));
  EXPECT_TRUE(TerminalUserIds("Return(result=\"success\" total=\"0\")").empty());
  EXPECT_TRUE(TerminalUserIds("").empty());
  // An unterminated value at the end of a cut reply is no user.
  EXPECT_EQ(TerminalUserIds("Return(id=\"7\" id=\"8"), (std::unordered_set<std::string>{"7"}));
}

TEST(FieldList, CutsFacesToTwentyCharactersAndLeavesThePasswordOut) {
  EmployeeView e;
  e.id = "7";
  e.companyIdentifier = "42";
  e.name = "Ana";
  // The extra text is cut to 20 characters, counted from its leading blank: 12 for the blank, the
  // name, the equals sign and the quote, then the 8 letters A to H. The field's own label comes
  // before it, so face_data= shows twice.
  EXPECT_EQ(
      FieldList(e, "face", "0Xffffffff", " face_data=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\""),
      "7  company_identifier=42  name=Ana  check_type=face  card_num=0Xffffffff  face_data= face_data=\"ABCDEFGH");
}

TEST(EmployeesPage, MoreOnlyWhenFactorialSaysTrueAndTheListMustBeThere) {
  EXPECT_TRUE(qta::HasNextPage(R"({"data":[],"meta":{"has_next_page":true}})"));
  // Only the JSON value true means more pages; the string "true" does not. A reply that is no JSON
  // at all gives false here instead of an exception, unlike EmployeesOfPage below.
  for (const char* reply : {R"({"data":[],"meta":{"has_next_page":false}})", R"({"meta":{"has_next_page":"true"}})",
                            R"({"meta":{}})", R"({"data":[]})", "<html>busy</html>", ""})
    EXPECT_FALSE(qta::HasNextPage(reply)) << reply;

  EXPECT_EQ(qta::EmployeesOfPage(R"({"data":[{"id":1},{"id":2}]})", 1).size(), 2u);
  // 300 nested arrays inside the data array go past the limit of 256, and the brackets are
  // balanced, so depth is the only reason to refuse them.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const std::pair<std::string, std::string> refused[] = {
      {R"({"meta":{}})", "has no \"data\" array"},
      {R"({"data":{"id":1}})", "has no \"data\" array"},
      {"[]", "has no \"data\" array"},
      {"not json", "is not JSON"},
      {"{\"data\":[{\"full_name\":\"Ana \xE9\"}]}", "is not valid UTF-8"},
      {"{\"data\":[" + deep + "]}", "is nested deeper than 256 levels"},
  };
  // The page number passed in, 3, must appear in each message. The lone byte E9 in one reply
  // starts a UTF-8 sequence that the following quote breaks.
  for (const auto& [reply, problem] : refused) {
    try {
      qta::EmployeesOfPage(reply, 3);
      ADD_FAILURE() << reply;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Factorial employee page 3 " + problem);
    }
  }
}

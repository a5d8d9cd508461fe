// factorial-sim on its own: what the product and its tests rely on it to answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <optional>
#include <regex>

#include "tests/support/TestSupport.h"

using nlohmann::ordered_json;
using ::testing::ElementsAre;

namespace {

// Given to the simulator as --api-key and sent by Call in x-api-key unless a test passes other
// headers.
const std::string Key = "sim-test-key";
const std::string ShiftsPath = "/api/2026-07-01/resources/attendance/shifts/";
const std::string EmployeesPath = "/api/2026-07-01/resources/employees/employees";

// Status 0 stands for no HTTP answer at all, since Call returns a default Answer in that case.
struct Answer {
  int status = 0;
  ordered_json body;
};

// Holds one simulator and one HTTP client per test. They are optional because the arguments differ
// from test to test, so Start has to run before Call, Punch or direct use of http_, which
// dereference them unchecked.
class FactorialSimTest : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& args) {
    sim_.emplace("factorial-sim", args);
    http_.emplace("127.0.0.1", sim_->port());
  }
  // Anything other than "GET" is sent as a POST, so other methods go through http_ directly. A
  // body is ignored for GET. Passing {} as headers sends the request without any credentials.
  Answer Call(const std::string& method, const std::string& path, const ordered_json& body = nullptr,
              const httplib::Headers& headers = {{"x-api-key", Key}}) {
    httplib::Result result = method == "GET" ? http_->Get(path.c_str(), headers)
                                             : http_->Post(path.c_str(), headers, body.dump(), "application/json");
    if (!result) {
      ADD_FAILURE() << "no answer to " << method << " " << path;
      return {};
    }
    // The last argument turns parse exceptions off: an empty or non-JSON body, such as that of a
    // 204, becomes a discarded value and the status can still be checked.
    return {result->status, ordered_json::parse(result->body, nullptr, false)};
  }
  Answer Punch(const std::string& action, int employee) {
    return Call("POST", ShiftsPath + action, {{"employee_id", employee}, {"observations", ""}});
  }

  // Declared before the client so that it is destroyed after it.
  std::optional<qta::test::Simulator> sim_;
  std::optional<httplib::Client> http_;
};

TEST_F(FactorialSimTest, EmployeesComeInPagesUntilHasNextPageIsFalse) {
  Start({"--api-key", Key, "--employees", "5"});
  std::vector<int> ids;
  std::vector<bool> more;
  // Five employees at two to a page make pages of 2, 2 and 1, so only the third reports that
  // nothing follows.
  for (int page = 1; page <= 3; ++page) {
    Answer answer = Call("GET", EmployeesPath + "?limit=2&page=" + std::to_string(page));
    ASSERT_EQ(answer.status, 200);
    for (const auto& employee : answer.body["data"]) ids.push_back(employee["id"]);
    more.push_back(answer.body["meta"]["has_next_page"]);
  }
  EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4, 5));
  EXPECT_THAT(more, ElementsAre(true, true, false));
  // A page past the end is an empty list, but a limit of 0 is an error.
  EXPECT_TRUE(Call("GET", EmployeesPath + "?limit=2&page=4").body["data"].empty());
  EXPECT_EQ(Call("GET", EmployeesPath + "?limit=0&page=1").status, 400);

  // Index 4 is the fifth employee, one without a company identifier, so the null case is covered
  // by the generated staff.
  ordered_json fifth = Call("GET", EmployeesPath + "?limit=100&page=1").body["data"][4];
  EXPECT_TRUE(fifth["company_identifier"].is_null());
  EXPECT_EQ(fifth["location_id"], 1);
  EXPECT_TRUE(fifth["terminated_on"].is_null());
}

TEST_F(FactorialSimTest, EmployeesCanBeAddedAndTerminated) {
  Start({"--api-key", Key, "--employees", "1"});
  Answer added = Call("POST", "/__sim/employees", {{"full_name", "Nova Serra"}, {"location_id", 4}});
  EXPECT_EQ(added.status, 201);
  // ordered_json keeps keys in the order received, so this also fixes the layout: the fields sent
  // come first, then the assigned id and the null defaults.
  EXPECT_EQ(added.body.dump(),
            R"({"full_name":"Nova Serra","location_id":4,"id":2,"company_identifier":null,"terminated_on":null})");
  // Id 2 was just assigned to the employee added above, so asking for it again is a conflict.
  EXPECT_EQ(Call("POST", "/__sim/employees", {{"id", 2}}).status, 409);
  EXPECT_EQ(Call("POST", "/__sim/employees/1/terminate", {{"terminated_on", "2026-01-31"}}).status, 200);
  // A value that is not a date is refused, and the list below shows that the earlier date survived
  // it.
  EXPECT_EQ(Call("POST", "/__sim/employees/1/terminate", {{"terminated_on", "soon"}}).status, 400);

  ordered_json data = Call("GET", EmployeesPath + "?limit=100&page=1").body["data"];
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]["terminated_on"], "2026-01-31");
  EXPECT_EQ(data[1]["full_name"], "Nova Serra");
}

TEST_F(FactorialSimTest, ServesALoadedSetAndRefusesABrokenFile) {
  qta::test::TempDir dir;
  // Covers a null name, an identifier whose leading zeros must survive as text, and an entry with
  // most fields absent. The ids run 42, 7 to show that file order is kept.
  qta::test::WriteFile(dir.file("staff.json"),
                       R"({"data":[{"id":42,"full_name":null,"company_identifier":"0042","location_id":3,)"
                       R"("terminated_on":"2020-01-31"},{"id":7,"full_name":"Anna Puig"}]})");
  Start({"--api-key", Key, "--employees-file", dir.file("staff.json")});
  ordered_json data = Call("GET", EmployeesPath + "?limit=100&page=1").body["data"];
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].dump(), R"({"id":42,"full_name":null,"company_identifier":"0042","location_id":3,)"
                            R"("terminated_on":"2020-01-31"})");
  // A terminated employee cannot punch.
  EXPECT_EQ(Punch("clock_in", 42).status, 422);
  // The entry without a terminated_on counts as employed.
  EXPECT_EQ(Punch("clock_in", 7).status, 201);

  // A bare array, unlike the object with "data" above; it is still read far enough to find the
  // repeated id.
  qta::test::WriteFile(dir.file("broken.json"), R"([{"id":1},{"id":1}])");
  // Run to its end instead of through Start, because this process is expected to exit at once and
  // its code and error text are what is checked.
  auto run = qta::test::RunProcess({qta::test::BinPath("factorial-sim"), "--employees-file", dir.file("broken.json")});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, ::testing::HasSubstr("employee id 1 appears twice"));
}

TEST_F(FactorialSimTest, AttendanceFollowsTheEmployeeStateAndRefusesWithErrorsException) {
  Start({"--api-key", Key, "--employees", "2"});
  struct Step {
    std::string action;
    int status;
    std::string stateAfter;
  };
  // Each step starts from the state the previous one left, so the rows form one path and cannot be
  // reordered. toggle_clock is refused on a break, clocks out when clocked in and clocks in when
  // clocked out.
  const std::vector<Step> steps = {
      {"clock_out", 422, "clocked_out"},   {"break_end", 422, "clocked_out"}, {"clock_in", 201, "clocked_in"},
      {"clock_in", 422, "clocked_in"},     {"break_start", 201, "on_break"},  {"clock_out", 422, "on_break"},
      {"toggle_clock", 422, "on_break"},   {"break_end", 201, "clocked_in"},  {"toggle_clock", 201, "clocked_out"},
      {"toggle_clock", 201, "clocked_in"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    Answer answer = Punch(step.action, 1);
    EXPECT_EQ(answer.status, step.status);
    if (step.status == 422) {
      // errors.exception marks a refusal caused by the employee's state; a validation error comes
      // with the same 422 but without it.
      EXPECT_TRUE(answer.body["errors"]["exception"].is_string());
    }
    // Read after refusals too, which shows that a 422 leaves the state as it was.
    EXPECT_EQ(Call("GET", "/__sim/employees/1/state").body["state"], step.stateAfter);
  }
  // The other employee kept its own state; a state can be set from outside.
  EXPECT_EQ(Call("GET", "/__sim/employees/2/state").body["state"], "clocked_out");
  EXPECT_EQ(Call("POST", "/__sim/employees/2/state", {{"state", "on_break"}}).status, 200);
  // Accepted only because the state was set from outside: break_end from clocked_out is refused in
  // the steps above.
  EXPECT_EQ(Punch("break_end", 2).status, 201);
  EXPECT_EQ(Punch("clock_in", 99).status, 404);
}

TEST_F(FactorialSimTest, LocationsComeInPagesAndNeedAnAccount) {
  Start({"--api-key", Key, "--employees", "1"});
  const std::string path = "/api/2026-07-01/resources/locations/locations";
  Answer first = Call("GET", path + "?limit=2&page=1");
  Answer second = Call("GET", path + "?limit=2&page=2");
  ASSERT_EQ(first.status, 200);
  std::vector<int> ids;
  // Three locations at two to a page: ids 1 and 2 on the first, 3 on the second.
  for (const auto& page : {first, second})
    for (const auto& location : page.body["data"]) ids.push_back(location["id"]);
  EXPECT_THAT(ids, ElementsAre(1, 2, 3));
  EXPECT_TRUE(first.body["meta"]["has_next_page"]);
  EXPECT_FALSE(second.body["meta"]["has_next_page"]);
  EXPECT_EQ(first.body["data"][0]["name"], "Head office");
  // The empty headers replace the default ones, so no key is sent.
  EXPECT_EQ(Call("GET", path, nullptr, {}).status, 401);
}

TEST_F(FactorialSimTest, BreakConfigurationsAndBreaksThatNameThem) {
  Start({"--api-key", Key, "--employees", "1"});
  ordered_json active = Call("GET", "/api/v2/resources/time_settings/break_configurations?active=true").body["data"];
  std::vector<int> ids;
  for (const auto& configuration : active) ids.push_back(configuration["id"]);
  EXPECT_THAT(ids, ElementsAre(1, 7));
  // Clocked in first, because break_start would otherwise be refused for the state and the
  // configuration check could not be told apart.
  EXPECT_EQ(Punch("clock_in", 1).status, 201);
  // An inactive configuration is a validation error, not a refusal for the state.
  Answer inactive =
      Call("POST", ShiftsPath + "break_start", {{"employee_id", 1}, {"time_settings_break_configuration_id", 9}});
  EXPECT_EQ(inactive.status, 422);
  EXPECT_FALSE(inactive.body["errors"].contains("exception"));
  // Succeeds from the same clocked-in state, so the rejected attempt did not start a break. The
  // answer repeats the configuration it was given.
  EXPECT_EQ(Call("POST", ShiftsPath + "break_start", {{"employee_id", 1}, {"time_settings_break_configuration_id", 7}})
                .body["time_settings_break_configuration_id"],
            7);
}

TEST_F(FactorialSimTest, OAuth2CodeTokensExpiryAndRenewal) {
  // No API key is set here, only OAuth2 credentials. The lifetime of 1 lets the access token
  // expire while the test waits.
  Start({"--client-id", "cid", "--client-secret", "csecret", "--redirect-uri", "urn:copy", "--token-ttl", "1"});
  auto page = http_->Get("/oauth/authorize?client_id=cid&redirect_uri=urn:copy&response_type=code");
  ASSERT_TRUE(page);
  // The match holds iterators into page->body, so page must stay alive and unchanged until code[1]
  // has been copied into the grant.
  std::smatch code;
  ASSERT_TRUE(std::regex_search(page->body, code, std::regex("authorization-code\">([A-Za-z0-9]+)<")));
  EXPECT_EQ(http_->Get("/oauth/authorize?client_id=other&redirect_uri=urn:copy&response_type=code")->status, 400);

  ordered_json grant = {{"client_id", "cid"},
                        {"client_secret", "csecret"},
                        {"code", code[1].str()},
                        {"grant_type", "authorization_code"},
                        {"redirect_uri", "urn:copy"}};
  // Sent without headers: the client id and secret in the body are the credentials.
  Answer tokens = Call("POST", "/oauth/token", grant, {});
  ASSERT_EQ(tokens.status, 200);
  EXPECT_TRUE(tokens.body["created_at"].is_number_integer());
  EXPECT_EQ(Call("POST", "/oauth/token", grant, {}).status, 400);  // a code serves once

  const httplib::Headers bearer = {{"Authorization", "Bearer " + tokens.body["access_token"].get<std::string>()}};
  EXPECT_EQ(Call("GET", "/api/v1/me", nullptr, bearer).body["data"]["access"], "oauth2");
  // Polls until the token that worked a moment ago is refused, so no fixed sleep is needed.
  EXPECT_TRUE(qta::test::WaitFor([&] { return Call("GET", "/api/v1/me", nullptr, bearer).status == 401; }));

  ordered_json renewal = {{"client_id", "cid"},
                          {"client_secret", "csecret"},
                          {"refresh_token", tokens.body["refresh_token"]},
                          {"grant_type", "refresh_token"}};
  // The secret is judged first: the request also lacks a grant type, yet the answer is 401 and not
  // 400.
  EXPECT_EQ(Call("POST", "/oauth/token", {{"client_id", "cid"}, {"client_secret", "wrong"}}, {}).status, 401);
  // Renewal works after the access token has expired, and it issues a different one.
  Answer renewed = Call("POST", "/oauth/token", renewal, {});
  EXPECT_EQ(renewed.status, 200);
  EXPECT_NE(renewed.body["access_token"], tokens.body["access_token"]);
  EXPECT_EQ(Call("POST", "/oauth/token", renewal, {}).status, 400);  // the old refresh token is retired
  EXPECT_EQ(Call("GET", "/api/v1/me", nullptr, {{"x-api-key", "unknown"}}).status, 401);
}

TEST_F(FactorialSimTest, LogsEveryCallAndInjectsFailuresAndStopsOnSigterm) {
  Start({"--api-key", Key, "--employees", "1"});
  // Arms a single failure for paths under /api/, so the control calls under /__sim/ do not use it
  // up.
  EXPECT_EQ(Call("POST", "/__sim/fail", {{"count", 1}, {"status", 503}, {"path", "/api/"}}).status, 204);
  EXPECT_EQ(Punch("clock_in", 1).status, 503);
  // A 201 rather than a 422 shows that the failed punch did not clock the employee in.
  EXPECT_EQ(Punch("clock_in", 1).status, 201);

  auto log = Call("GET", "/__sim/requests").body;
  // Both punches are logged, the failed one included, but not the call that armed the failure.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], ShiftsPath + "clock_in");
  EXPECT_EQ(log[0]["body"], R"({"employee_id":1,"observations":""})");
  EXPECT_EQ(log[0]["headers"]["x-api-key"], Key);
  Call("GET", EmployeesPath + "?limit=100&page=1");
  // Index 2 is the employee request, right after the two punches: reading the log does not add to
  // it.
  EXPECT_EQ(Call("GET", "/__sim/requests").body[2]["query"], "limit=100&page=1");
  // Sent through the client itself because Call would turn a DELETE into a POST.
  http_->Delete("/__sim/requests");
  EXPECT_TRUE(Call("GET", "/__sim/requests").body.empty());

  // Exit code 0 means the signal led to an orderly end and did not kill the process.
  sim_->process().Kill(SIGTERM);
  EXPECT_EQ(sim_->process().Wait(), 0);
}

}  // namespace

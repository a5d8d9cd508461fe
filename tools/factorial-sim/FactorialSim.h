#pragma once
// The simulated Factorial company behind factorial-sim: its accounts (API keys, one OAuth2 client and the tokens
// it issued), its employees with their attendance state, its locations and break configurations, the failures a test
// asked for and the log of every request. Thread-safe: the HTTP server calls it from several threads.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace factorial_sim {

using Json = nlohmann::ordered_json;

struct Reply {
  Reply(int status, Json body, std::string html = {}) : status(status), body(std::move(body)), html(std::move(html)) {}
  int status;
  Json body;
  std::string html;  // served instead of body when not empty
};

// An answer a test asked for instead of the real one.
struct InjectedFailure {
  int status;
  std::string body;
  std::map<std::string, std::string> headers;
  bool cut = false;  // the connection is closed after the status line and headers, before the body
};

struct OAuthClient {
  std::string id;
  std::string secret;
  std::string redirectUri;  // empty: any redirect URI is accepted
};

struct Options {
  std::vector<std::string> apiKeys;
  std::optional<OAuthClient> oauth;
  std::chrono::seconds tokenTtl{3600};
};

enum class AttendanceState { ClockedOut, ClockedIn, OnBreak };

class FactorialSim {
 public:
  // employees: the "data" elements the employee list serves; each has an integer "id".
  FactorialSim(Options options, std::vector<Json> employees);

  // A generated, repeatable set: ids 1..count, company identifiers "0001"... (every 5th null), locations 1
  // and 2 alternating, every 7th name null, nobody terminated.
  static std::vector<Json> GeneratedEmployees(int count);
  // A JSON array of employees, or an object whose "data" is one; raises std::runtime_error with the reason.
  static std::vector<Json> LoadEmployees(const std::string& text);

  // --- The calls of the service ---
  // How the request is authenticated ("api_key" or "oauth2"); nothing when neither a known API key nor a live
  // access token.
  std::optional<std::string> AccessKind(const std::string& apiKey, const std::string& authorization);
  // The HTML page of the authorization step, showing a code on success.
  Reply Authorize(const std::string& clientId, const std::string& redirectUri, const std::string& responseType);
  Reply Token(const std::string& body);
  Reply Me(const std::string& accessKind);
  Reply Employees(const std::string& limit, const std::string& page);
  Reply Locations(const std::string& limit, const std::string& page);
  // action: clock_in, clock_out, break_start, break_end or toggle_clock.
  Reply Attendance(const std::string& action, const std::string& body);
  Reply BreakConfigurations(const std::string& active);

  // --- Control calls of tests and the demo ---
  void Record(const Json& request);
  Json Requests();
  void ClearRequests();
  // The next count calls whose path starts with pathPrefix get the answer.
  void FailNext(int count, InjectedFailure answer, std::string pathPrefix);
  // The failure due for this call, if any (one of the count is used up).
  std::optional<InjectedFailure> TakeFailure(const std::string& path);
  Reply SetState(int64_t employeeId, const std::string& state);
  Reply GetState(int64_t employeeId);
  Reply AddEmployee(const std::string& body);
  Reply Terminate(int64_t employeeId, const std::string& body);
  void ExpireTokens();
  // Members merged into every later token reply; a null member removes that member.
  Reply SetTokenReply(const std::string& body);

 private:
  struct IssuedToken {
    std::chrono::steady_clock::time_point expires;
    std::string refreshToken;
  };
  struct Code {
    std::string redirectUri;
    std::chrono::steady_clock::time_point expires;
  };
  struct Failure {
    int remaining;
    InjectedFailure answer;
    std::string pathPrefix;
  };

  std::string NewSecret(size_t length);
  Reply IssueTokens();
  Json* FindEmployee(int64_t id);
  static Reply Paged(const std::vector<Json>& items, const std::string& limit, const std::string& page);

  std::mutex mutex_;
  Options options_;
  std::vector<Json> employees_;
  std::map<int64_t, AttendanceState> states_;
  std::vector<Json> breakConfigurations_;
  std::vector<Json> locations_;
  std::map<std::string, IssuedToken> accessTokens_;
  std::set<std::string> refreshTokens_;
  std::map<std::string, Code> codes_;
  std::vector<Failure> failures_;
  Json tokenReplyOverrides_ = Json::object();
  Json requests_ = Json::array();
  int64_t nextShiftId_ = 1;
  std::mt19937_64 random_{std::random_device{}()};
};

const char* StateName(AttendanceState state);
std::optional<AttendanceState> ParseState(const std::string& name);

}  // namespace factorial_sim

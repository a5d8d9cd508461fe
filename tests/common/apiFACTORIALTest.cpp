/*
 * Drives a real TDM_apiFACTORIAL client over HTTP against a local Factorial simulator, and over
 * TLS against a small local server, and checks the text, headers, stored settings and errors that
 * result. A test writes account settings to the registry, steers the simulator through its /__sim/
 * paths, calls the client, then reads back the recorded requests and the registry. The client
 * picks up changed settings on its next call unless a SettingsHold is alive, so tests switch an
 * account's login or URL between calls. Scripted failures have to be queued before the call they
 * are meant for, and the request log cleared before a test counts on positions in it.
 */
#include "common/apiFACTORIAL.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <regex>
#include <thread>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using json::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Recognisable secrets: none of them may ever show in an error text.
const std::string ApiKey = "apikey-SECRET-7f3a9c";
const std::string ClientId = "client-id-4711";
const std::string ClientSecret = "clientsecret-SECRET-93b1e0";
const std::string RedirectUri = "https://example.com/oauth/callback";
const std::string MePath = "/api/v1/me";
const std::string ClockOutPath = "/api/2026-07-01/resources/attendance/shifts/clock_out";
const std::string BreakStartPath = "/api/2026-07-01/resources/attendance/shifts/break_start";

class FactorialClientTest : public ::testing::Test {
 protected:
  // The simulator is started with the same credentials that the settings below give the client, so
  // a grant or key check succeeds unless a test changes one side. Account 1 begins without an API
  // key or tokens; a test picks its login with UseApiKey or Authorize.
  FactorialClientTest()
      : sim_("factorial-sim", {"--api-key", ApiKey, "--client-id", ClientId, "--client-secret", ClientSecret,
                               "--redirect-uri", RedirectUri, "--employees", "3"}),
        control_("127.0.0.1", sim_.port()) {
    // Comes before the first Set, because Set and Setting address the registry through
    // App().AppSettingsFolder.
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 0);
    Set(keys::AccountUrl(1), sim_.url());
    // Client id, client secret and API key are stored through TCrypt::EncodeSecret, while the URL,
    // redirect URI and grant type are stored as they are. A test that writes one of the first
    // three has to encode it too.
    Set(keys::OAuth2ClientId, TCrypt::EncodeSecret(ClientId));
    Set(keys::OAuth2ClientSecret, TCrypt::EncodeSecret(ClientSecret));
    Set(keys::OAuth2RedirectUri, RedirectUri);
    Set(keys::OAuth2GrantType, "refresh_token");
  }

  static void Set(std::string_view name, std::string_view value) {
    TAPIRegistry::SetString(App().AppSettingsFolder, name, value);
  }
  static std::string Setting(std::string_view name) { return TAPIRegistry::GetString(App().AppSettingsFolder, name); }
  // From the next call on, account 1 sends x-api-key instead of a bearer token, even if tokens are
  // stored for it.
  void UseApiKey() { Set(keys::AccountApiKey(1), TCrypt::EncodeSecret(ApiKey)); }

  void Control(const std::string& path, const Json& body = Json::object()) {
    auto reply = control_.Post(path.c_str(), body.dump(), "application/json");
    // ASSERT leaves only this helper, not the calling test. It still has to come first, since the
    // next line dereferences the reply.
    ASSERT_TRUE(reply) << path;
    ASSERT_LT(reply->status, 300) << path << ": " << reply->body;
  }
  // The next count calls below path answer status with body.
  void FailNext(int count, int status, const Json& body, const std::string& path = "/") {
    // The path matches as a prefix: "/api/" hits the resource calls but leaves /oauth/token
    // working, which lets a test fail a call and still have its renewal succeed. A body given as a
    // JSON string is answered as raw text, so "<html>down</html>" arrives without quotes.
    Control("/__sim/fail", {{"count", count}, {"status", status}, {"body", body}, {"path", path}});
  }
  Json Requests() {
    auto reply = control_.Get("/__sim/requests");
    return reply ? Json::parse(reply->body) : Json::array();
  }
  void ClearRequests() { control_.Delete("/__sim/requests"); }
  // Flattens the log to entries such as "POST /oauth/token", so that one ElementsAre checks the
  // number, order and target of the requests together.
  static std::vector<std::string> MethodsAndPaths(const Json& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  // Header names are compared without regard to case, as HTTP defines them. "<absent>" tells a
  // header that was not sent from one sent with an empty value; some tests accept both.
  static std::string Header(const Json& request, const std::string& name) {
    for (const auto& [key, value] : request["headers"].items())
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "<absent>";
  }

  // Runs the authorization-code flow as an administrator does: opens the URL, copies the code, exchanges it.
  std::string Authorize(int account = 1) {
    // Uses EXPECT rather than ASSERT, since a function returning a string cannot use the fatal
    // form. If the page or code is missing, the exchange goes on with an empty code and the
    // failure is already recorded.
    std::string url = client_.GetURLToGetCompanyCode(account);
    // control_ is already bound to the simulator's host and port, so the base URL is cut off and
    // only the path and query are requested.
    auto page = control_.Get(url.substr(sim_.url().size()).c_str());
    EXPECT_TRUE(page && page->status == 200) << url;
    std::smatch code;
    // The match holds iterators into this string, so it must be a named variable that lives until
    // code[1] has been read below.
    std::string html = page ? page->body : "";
    EXPECT_TRUE(std::regex_search(html, code, std::regex("id=\"authorization-code\">([A-Za-z0-9]+)<")));
    return client_.InitialToken(account, code.size() > 1 ? code[1].str() : "");
  }

  // Expects the call to raise FactorialError and returns its message.
  template <typename Call>
  static std::string ErrorOf(Call call) {
    // Only FactorialError is caught; another exception type escapes and fails the test. When
    // nothing is thrown, the empty return value makes the caller's text comparison fail as well.
    try {
      call();
    } catch (const FactorialError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no FactorialError raised";
    return "";
  }

  // Members are built in this order and destroyed in reverse: the environment exists before the
  // simulator starts, control_ needs the simulator's port, and the client goes away first.
  test::TestEnvironment env_;
  test::Simulator sim_;
  httplib::Client control_;
  TDM_apiFACTORIAL client_;
};

TEST_F(FactorialClientTest, ApiKeyAccountSendsTheKeyWithTheFixedHeadersAndNoBearer) {
  UseApiKey();
  EXPECT_EQ(client_.Get(1, MePath, false),
            R"({"data":{"id":1,"company_id":1,"login_email":"admin@example.com","access":"api_key"}})");
  // The third argument asks for indented text. Parsing the compact reply and dumping it with an
  // indent of 2 must give the same string, so formatting may change neither content nor key order.
  EXPECT_EQ(client_.Get(1, MePath, true), Json::parse(client_.Get(1, MePath, false)).dump(2));
  EXPECT_THAT(client_.Get(1, MePath, true), HasSubstr("{\n  \"data\": {\n    \"id\": 1,"));

  Json request = Requests()[0];
  EXPECT_EQ(Header(request, "x-api-key"), ApiKey);
  EXPECT_EQ(Header(request, "Authorization"), "<absent>");
  EXPECT_EQ(Header(request, "User-Agent"), "norvane");
  EXPECT_EQ(Header(request, "cache-control"), "no-cache");
  EXPECT_EQ(Header(request, "Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(Header(request, "Accept-Charset"), "utf-8, *;q=0.8");
  EXPECT_EQ(client_.CurrentAccount(), 1);
}

TEST_F(FactorialClientTest, AuthorizationCodeGrantStoresTokensAndShowsTheReplyWithoutThem) {
  // Pins the creation time in the simulator's token replies, so that the text built from it can be
  // compared exactly.
  Control("/__sim/token-reply", {{"created_at", 1700000000}});
  EXPECT_EQ(client_.GetURLToGetCompanyCode(1), sim_.url() + "/oauth/authorize?client_id=" + ClientId +
                                                   "&redirect_uri=" + RedirectUri +
                                                   "&response_type=code&resource_owner_type=company");
  ClearRequests();
  UseApiKey();
  client_.Get(1, MePath, false);  // leaves this account's API key current
  std::string shown = Authorize();

  EXPECT_EQ(shown,
            "TOKEN CREATED AT 2023-11-14 22:13:20\r\n"
            R"({"token_type":"Bearer","expires_in":3600,"scope":"read write","created_at":1700000000})");
  // The first grant stores its time with the "TOKEN CREATED AT " prefix; a renewal stores the bare
  // time, as the renewal test below expects.
  EXPECT_EQ(Setting(keys::AccountCreatedAt(1)), "TOKEN CREATED AT 2023-11-14 22:13:20");
  const std::string access = Setting(keys::AccountAccessToken(1)), refresh = Setting(keys::AccountRefreshToken(1));
  EXPECT_EQ(access.size(), 43u);
  EXPECT_EQ(refresh.size(), 43u);

  // The log also holds the earlier GET and the visit to the authorization page; the grant is the
  // last request.
  Json grant = Requests().back();
  EXPECT_EQ(grant["path"], "/oauth/token");
  // The body is checked in two pieces because the code between them differs from run to run. Both
  // pieces fix the order of the members.
  EXPECT_THAT(grant["body"].get<std::string>(),
              StartsWith(R"({"client_id":")" + ClientId + R"(","client_secret":")" + ClientSecret + R"(","code":")"));
  EXPECT_THAT(grant["body"].get<std::string>(),
              HasSubstr(R"(","grant_type":"authorization_code","redirect_uri":")" + RedirectUri + "\"}"));
  EXPECT_EQ(Header(grant, "Authorization"), "<absent>");
  // The grant goes to the account being authorized: another account's API key is not sent along.
  EXPECT_THAT(Header(grant, "x-api-key"), ::testing::AnyOf("", "<absent>"));
  EXPECT_EQ(Header(grant, "Content-Type"), "application/json");
}

TEST_F(FactorialClientTest, AccountsWithoutAUsableKeyUseTheBearerToken) {
  Authorize();
  const std::string token = Setting(keys::AccountAccessToken(1));
  // Not set, only blanks, and a value the scrambler cannot read (its failure marker is trimmed away).
  for (const std::string& stored : {std::string(), TCrypt::EncodeSecret(" \t  "), std::string("Q")}) {
    SCOPED_TRACE(stored);
    Set(keys::AccountApiKey(1), stored);
    // Each round starts with an empty log, so that index 0 below is this round's call and not the
    // authorization or a previous round.
    ClearRequests();
    EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));
    Json request = Requests()[0];
    EXPECT_EQ(Header(request, "Authorization"), "Bearer " + token);
    EXPECT_THAT(Header(request, "x-api-key"), ::testing::AnyOf("", "<absent>"));
  }
}

TEST_F(FactorialClientTest, AnEmptyAccessTokenFailsBeforeAnythingIsSent) {
  EXPECT_EQ(ErrorOf([&] { client_.Get(1, MePath, false); }),
            "ERROR FACTORIAL -> GET: OAuth2 login is not setup properly");
  // The two verbs build their message differently: GET puts its name in front of the reason, while
  // POST puts the reason first and ends with the verb, the full URL and the body on a new line.
  EXPECT_EQ(ErrorOf([&] { client_.Post(1, ClockOutPath, R"({"employee_id":1})"); }),
            "ERROR FACTORIAL -> OAuth2 login is not setup properly -> POST: " + sim_.url() + ClockOutPath +
                "\r\n{\"employee_id\":1}");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(FactorialClientTest, ARefusedTokenIsRenewedOnceAndTheCallRepeated) {
  Authorize();
  const std::string oldAccess = Setting(keys::AccountAccessToken(1)),
                    oldRefresh = Setting(keys::AccountRefreshToken(1));
  Control("/__sim/token-reply", {{"created_at", 1700000000}});
  // The tokens become invalid only on the simulator's side. The registry still holds the old one,
  // so the client can learn of it only from the refused reply.
  Control("/__sim/tokens/expire");
  ClearRequests();

  EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));

  Json requests = Requests();
  EXPECT_THAT(MethodsAndPaths(requests), ::testing::ElementsAre("GET " + MePath, "POST /oauth/token", "GET " + MePath));
  // The renewal must send the refresh token that was stored before the call. It is compared with
  // the saved copy because a successful renewal overwrites the setting.
  EXPECT_EQ(requests[1]["body"], R"({"client_id":")" + ClientId + R"(","client_secret":")" + ClientSecret +
                                     R"(","refresh_token":")" + oldRefresh + R"(","grant_type":"refresh_token"})");
  const std::string newAccess = Setting(keys::AccountAccessToken(1));
  EXPECT_NE(newAccess, oldAccess);
  EXPECT_NE(Setting(keys::AccountRefreshToken(1)), oldRefresh);
  EXPECT_EQ(Setting(keys::AccountCreatedAt(1)), "2023-11-14 22:13:20");
  EXPECT_EQ(Header(requests[2], "Authorization"), "Bearer " + newAccess);
}

// A drain holds the settings: read at its first call, kept while it lasts (a renewed token taken up at once),
// read again after it.
TEST_F(FactorialClientTest, HeldSettingsAreReadOnceAndARenewedTokenIsTakenUp) {
  Authorize();
  {
    // The hold lasts until the inner block closes; the call after that brace is the first to read
    // the settings anew.
    const TDM_apiFACTORIAL::SettingsHold held(client_);
    EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));
    Control("/__sim/tokens/expire");
    ClearRequests();
    EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));
    EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));
    const Json requests = Requests();
    // Four requests for two calls: the first is refused, renewed and repeated, and the second goes
    // straight through. If the held copy kept the old token, the second call would be refused as
    // well and the log would show six.
    EXPECT_THAT(MethodsAndPaths(requests),
                ::testing::ElementsAre("GET " + MePath, "POST /oauth/token", "GET " + MePath, "GET " + MePath));
    EXPECT_EQ(Header(requests[3], "Authorization"), "Bearer " + Setting(keys::AccountAccessToken(1)));

    // Points the stored URL at a dead port while the hold lasts. The next call still succeeds,
    // which shows that the URL comes from the held copy.
    Set(keys::AccountUrl(1), "http://127.0.0.1:1");
    EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));
  }
  try {
    client_.Get(1, MePath, false);
    ADD_FAILURE() << "the changed URL was not read after the hold";
  } catch (const FactorialError& e) {
    EXPECT_EQ(e.kind(), FactorialErrorKind::NotSent);
  }
}

TEST_F(FactorialClientTest, ATokenRefusedAgainAfterTheRenewalSurfacesAsTokenExpired) {
  Authorize();
  for (std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    ClearRequests();
    // Two refusals are queued, one for the call and one for its repeat. With only one, the repeat
    // would succeed and nothing would be raised.
    FailNext(2, 401, {{"error", "Unauthorized"}}, "/api/");
    std::string message = ErrorOf([&] {
      if (method == "GET") client_.Get(1, MePath, false);
      else client_.Post(1, ClockOutPath, R"({"employee_id":1})");
    });
    // This message is bare for both verbs, without the prefix, URL or body that other failures
    // carry.
    EXPECT_EQ(message, "TOKEN_EXPIRED");
    EXPECT_EQ(Requests().size(), 3u);  // the call, one renewal, one repeat
  }
}

TEST_F(FactorialClientTest, ARepliedNullErrorsMemberRenewsTheTokenAndOtherErrorsAreReturned) {
  Authorize();
  ClearRequests();
  // Status 200 with "errors": null is handled like a 401. The queued reply is used up by the first
  // GET, so the repeat gets the real answer.
  FailNext(1, 200, {{"errors", nullptr}}, "/api/");
  EXPECT_THAT(client_.Get(1, MePath, false), HasSubstr(R"("access":"oauth2")"));
  EXPECT_THAT(MethodsAndPaths(Requests()),
              ::testing::ElementsAre("GET " + MePath, "POST /oauth/token", "GET " + MePath));

  // A member "errors" with a value does not start a renewal: under status 200 the reply is handed
  // to the caller unchanged.
  FailNext(1, 200, {{"errors", {{"base", "x"}}}}, "/api/");
  EXPECT_EQ(client_.Get(1, MePath, false), R"({"errors":{"base":"x"}})");
}

TEST_F(FactorialClientTest, AttendanceRefusalsAndProtocolErrorsRaiseTheirMessages) {
  UseApiKey();
  const std::string body = R"({"employee_id":2,"time_settings_break_configuration_id":99})";
  // Employee 2 is clocked out: the state does not allow the clock-out.
  EXPECT_EQ(ErrorOf([&] { client_.Post(1, ClockOutPath, R"({"employee_id":2})"); }), "UNABLE_TO_CLOCK");
  // A 422 without errors.exception is an ordinary protocol error, with the URL and the body sent.
  Control("/__sim/employees/2/state", {{"state", "clocked_in"}});
  EXPECT_EQ(ErrorOf([&] { client_.Post(1, BreakStartPath, body); }),
            "ERROR FACTORIAL -> HTTPProtocolError = "
            R"({"errors":{"time_settings_break_configuration_id":["is not an active break configuration"]}})"
            " (HTTP 422) -> POST: " +
                sim_.url() + BreakStartPath + "\r\n" + body);
  // The same employee with configuration 7 instead of 99 is accepted, so the refusal above came
  // from the configuration and left the clocked-in state as it was.
  EXPECT_THAT(client_.Post(1, BreakStartPath, R"({"employee_id":2,"time_settings_break_configuration_id":7})"),
              HasSubstr(R"("state":"on_break")"));

  struct Case {
    std::string method;
    int status;
    Json reply;
    std::string expected;
  };
  const std::string url = sim_.url() + ClockOutPath;
  // What decides is errors.exception, not one status: 409 and 422 both become UNABLE_TO_CLOCK. A
  // POST raises it bare, a GET puts its own prefix before it. The other rows show how a reply that
  // is not JSON, an empty one and a JSON one are each quoted ahead of the status.
  const std::vector<Case> cases = {
      {"POST", 409, {{"errors", {{"exception", "busy"}}}}, "UNABLE_TO_CLOCK"},
      {"GET", 422, {{"errors", {{"exception", "no"}}}}, "ERROR FACTORIAL -> GET: UNABLE_TO_CLOCK"},
      {"GET", 500, "<html>down</html>",
       "ERROR FACTORIAL -> GET: HTTPProtocolError = (not JSON) <html>down</html> (HTTP 500)"},
      {"POST", 503, "", "ERROR FACTORIAL -> HTTPProtocolError = (empty reply) (HTTP 503) -> POST: " + url + "\r\n{}"},
      {"PUT",
       400,
       {{"error", "bad"}},
       R"(ERROR FACTORIAL -> HTTPProtocolError = {"error":"bad"} (HTTP 400) -> PUT: )" + url + "\r\n{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    FailNext(1, c.status, c.reply, "/api/");
    EXPECT_EQ(ErrorOf([&] {
                // PostPut takes the verb as an argument and echoes it in the message, so one
                // branch covers both the POST and PUT rows.
                if (c.method == "GET") client_.Get(1, ClockOutPath, false);
                else client_.PostPut(1, ClockOutPath, "{}", c.method);
              }),
              c.expected);
  }
}

TEST_F(FactorialClientTest, EveryFailureCarriesTheKindCallersBranchOn) {
  UseApiKey();
  using Kind = FactorialErrorKind;
  struct Case {
    int status;
    Json headers;
    bool cut;
    Kind kind;
    std::optional<long long> retryAfter;
    std::string messagePart;
  };
  // 429, 502, 503 and 504 mean try later, while 500 is a plain refusal. Retry-After "120" gives
  // 120 seconds, a date many years off is limited to 86400 (24 x 3600, one day), and "soon" gives
  // no wait at all. A reply cut off midway leaves open whether the punch was taken, hence
  // OutcomeUnknown.
  const std::vector<Case> cases = {
      {422, Json::object(), false, Kind::UnableToClock, std::nullopt, "UNABLE_TO_CLOCK"},
      {400, Json::object(), false, Kind::Refused, std::nullopt, "HTTPProtocolError = {\"error\":\"x\"}"},
      {500, Json::object(), false, Kind::Refused, std::nullopt, "HTTPProtocolError = {\"error\":\"x\"}"},
      {429, {{"Retry-After", "120"}}, false, Kind::NotNow, 120, "HTTPProtocolError = {\"error\":\"x\"}"},
      {503, Json::object(), false, Kind::NotNow, std::nullopt, "HTTPProtocolError"},
      {504, {{"Retry-After", "Fri, 31 Dec 2100 23:59:59 GMT"}}, false, Kind::NotNow, 86400, "HTTPProtocolError"},
      {502, {{"Retry-After", "soon"}}, false, Kind::NotNow, std::nullopt, "HTTPProtocolError"},
      {302,
       {{"Location", "https://elsewhere.example/x"}},
       false,
       Kind::Refused,
       std::nullopt,
       "HTTPProtocolError = HTTP 302 redirect to \"https://elsewhere.example/x\" not followed"},
      {201, Json::object(), true, Kind::OutcomeUnknown, std::nullopt, "ERROR FACTORIAL -> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Only a body with errors.exception turns a 422 into UnableToClock, so that row gets its own
    // body.
    const Json body = c.status == 422 ? Json{{"errors", {{"exception", "no"}}}} : Json{{"error", "x"}};
    Control("/__sim/fail", {{"count", 1},
                            {"status", c.status},
                            {"body", body},
                            {"path", "/api/"},
                            {"headers", c.headers},
                            {"cut", c.cut}});
    try {
      client_.Post(1, ClockOutPath, R"({"employee_id":1})");
      ADD_FAILURE() << "no error";
    } catch (const FactorialError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      // Converts the duration to a plain count, so that an absent wait and a wait in seconds can
      // be compared as one optional.
      EXPECT_EQ(e.retryAfter() ? std::optional<long long>(e.retryAfter()->count()) : std::nullopt, c.retryAfter);
      EXPECT_THAT(e.what(), HasSubstr(c.messagePart));
    }
  }

  // Nothing listens on port 1: the request never left.
  Set(keys::AccountUrl(1), "http://127.0.0.1:1");
  try {
    client_.Post(1, ClockOutPath, R"({"employee_id":1})");
    ADD_FAILURE() << "no error";
  } catch (const FactorialError& e) {
    // NotSent differs from OutcomeUnknown in that the request cannot have taken effect, because no
    // connection was made.
    EXPECT_EQ(e.kind(), Kind::NotSent);
  }
}

TEST_F(FactorialClientTest, AnEmptyOrNonJsonReplyReadsAsAnEmptyObjectAndAPostSaysSo) {
  UseApiKey();
  for (const std::string reply : {"", "<html>fine</html>"}) {
    // For a GET, a 200 without usable JSON is not an error: the caller receives an empty object.
    FailNext(1, 200, reply, "/api/");
    EXPECT_EQ(client_.Get(1, MePath, true), "{}");
  }
  // A POST says what came back instead, so the punch log never shows a bare "{}" for it.
  const std::pair<std::string, std::string> posts[] = {{"", "(empty reply)"},
                                                       {" \r\n", "(empty reply)"},
                                                       {"<html>\nfine</html>", "(not JSON) <html> fine</html>"},
                                                       {"{}", "{}"}};
  // A reply of blanks and line ends counts as empty, and a line break inside a text that is not
  // JSON becomes a space, which keeps the shown text on one line.
  for (const auto& [reply, shown] : posts) {
    FailNext(1, 201, reply, "/api/");
    EXPECT_EQ(client_.Post(1, ClockOutPath, R"({"employee_id":1})"), shown) << reply;
  }
}

TEST_F(FactorialClientTest, TransportFailuresCarryTheGetAndPostForms) {
  Set(keys::AccountUrl(1), "http://127.0.0.1:1");
  UseApiKey();
  EXPECT_THAT(ErrorOf([&] { client_.Get(1, MePath, false); }), StartsWith("ERROR FACTORIAL -> GET: "));
  std::string post = ErrorOf([&] { client_.Post(1, ClockOutPath, "{\"employee_id\":1}"); });
  EXPECT_THAT(post, StartsWith("ERROR FACTORIAL -> "));
  // The reason in the middle comes from the transport, so only the fixed start and end are
  // compared.
  EXPECT_THAT(post, ::testing::EndsWith(" -> POST: http://127.0.0.1:1" + ClockOutPath + "\r\n{\"employee_id\":1}"));
}

TEST_F(FactorialClientTest, TokenGrantFailuresNameTheGrant) {
  // A code Factorial does not know.
  EXPECT_THAT(ErrorOf([&] { client_.InitialToken(1, "wrong-code"); }),
              StartsWith("ERROR FACTORIAL (token - authorization_code) -> POST: /oauth/token: HTTPProtocolError = "
                         R"({"error":"invalid_grant")"));
  // A reply without access_token.
  FailNext(1, 200, {{"error", "odd"}}, "/oauth/token");
  // The prefix appears twice because the error about the missing access_token is wrapped by the
  // one naming the grant and path. In this grant a line break precedes the quoted JSON; in the
  // renewal form below there is none.
  EXPECT_EQ(ErrorOf([&] { client_.InitialToken(1, "any"); }),
            "ERROR FACTORIAL (token - authorization_code) -> POST: /oauth/token: ERROR FACTORIAL -> POST "
            "\"token - authorization_code\": JSON Return = \"\r\n{\"error\":\"odd\"}\"");

  // A renewal refused: the call fails with the renewal's error, unprefixed.
  Authorize();
  // Replaces the stored refresh token with one the simulator never issued. The expired access
  // token then forces a renewal, which is refused.
  Set(keys::AccountRefreshToken(1), "revoked-refresh-token");
  Control("/__sim/tokens/expire");
  EXPECT_THAT(ErrorOf([&] { client_.Get(1, MePath, false); }),
              StartsWith("ERROR FACTORIAL (token - refresh_token) -> POST: /oauth/token: HTTPProtocolError = "
                         R"({"error":"invalid_grant")"));
  // The failed renewal stored nothing, so this GET is refused again and starts another renewal,
  // this time answered without an access_token.
  FailNext(1, 200, {{"token_type", "Bearer"}}, "/oauth/token");
  EXPECT_EQ(ErrorOf([&] { client_.Get(1, MePath, false); }),
            "ERROR FACTORIAL (token - refresh_token) -> POST: /oauth/token: ERROR FACTORIAL -> POST "
            "\"token - refresh_token\": JSON Return = \"{\"token_type\":\"Bearer\"}\"");
}

TEST_F(FactorialClientTest, GrantRepliesWithoutRefreshTokenOrWithAnOddCreatedAt) {
  // A created_at that is not a number does not fail the grant: the tokens are stored, and the odd
  // value is shown and kept as text.
  Control("/__sim/token-reply", {{"created_at", "soon"}});
  EXPECT_THAT(Authorize(), StartsWith("Invalid Value = soon\r\n"));
  EXPECT_EQ(Setting(keys::AccountCreatedAt(1)), "Invalid Value = soon");

  // Without a new refresh token the stored one is kept; without created_at the time of the renewal counts.
  const std::string refresh = Setting(keys::AccountRefreshToken(1));
  Control("/__sim/token-reply", {{"created_at", nullptr}, {"refresh_token", nullptr}});
  Control("/__sim/tokens/expire");
  client_.Get(1, MePath, false);
  EXPECT_EQ(Setting(keys::AccountRefreshToken(1)), refresh);
  // The stored time is the moment of the renewal, so only its form can be checked, again without
  // the prefix of a first grant.
  EXPECT_TRUE(std::regex_match(Setting(keys::AccountCreatedAt(1)), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(FactorialClientTest, TheAuthorizationUrlKeepsARedirectUriWithReservedCharactersIntact) {
  // Only "&" and the space are escaped, to %26 and %20, while ":", "/", "?" and "=" stay. A bare
  // "&" would end redirect_uri and turn b into a parameter of the authorization URL itself.
  Set(keys::OAuth2RedirectUri, "https://example.com/cb?a=1&b=two words");
  EXPECT_EQ(
      client_.GetURLToGetCompanyCode(1),
      sim_.url() + "/oauth/authorize?client_id=" + ClientId +
          "&redirect_uri=https://example.com/cb?a=1%26b=two%20words&response_type=code&resource_owner_type=company");
}

TEST_F(FactorialClientTest, NoSecretAppearsInAnyErrorText) {
  // The client has used the API key once, then the account moved to OAuth2.
  UseApiKey();
  // This call makes the client use the key before it is removed from the settings, so the check
  // covers a secret the client met earlier but no longer finds stored.
  client_.Get(1, MePath, false);
  Set(keys::AccountApiKey(1), "");
  Authorize();
  // Filled after Authorize, since the tokens do not exist before it. Indexes 2 and 3 are the
  // access and refresh token, and the echo text relies on that order.
  const std::vector<std::string> secrets = {ApiKey, ClientSecret, Setting(keys::AccountAccessToken(1)),
                                            Setting(keys::AccountRefreshToken(1))};
  const std::string echo =
      "key " + ApiKey + " secret " + ClientSecret + " access " + secrets[2] + " refresh " + secrets[3];
  std::vector<std::string> messages;
  auto collect = [&](auto call) { messages.push_back(ErrorOf(call)); };

  // OAuth2 account: a peer that echoes every secret, on the call, on the renewal, and on a grant.
  FailNext(1, 500, {{"error", echo}, {"access_token_hint", secrets[2]}}, "/api/");
  collect([&] { client_.Get(1, MePath, false); });
  FailNext(1, 422, {{"errors", {{"detail", echo}}}}, "/api/");
  collect([&] { client_.Post(1, ClockOutPath, R"({"employee_id":1})"); });
  FailNext(1, 401, "", "/api/");
  // Queued with the 401 above: the first fault hits the call, this one its renewal. The later
  // grants here fail too, so the stored tokens stay the ones listed in secrets.
  FailNext(1, 400, {{"error", "invalid_grant"}, {"error_description", echo}}, "/oauth/token");
  collect([&] { client_.Get(1, MePath, false); });
  FailNext(1, 200, {{"refresh_token", secrets[3]}, {"note", echo}}, "/oauth/token");
  collect([&] { client_.InitialToken(1, "code"); });
  FailNext(1, 401, {{"error", echo}}, "/oauth/token");
  collect([&] { client_.InitialToken(1, "code"); });

  // API-key account: the key echoed back, and a dead server.
  UseApiKey();
  FailNext(1, 404, {{"message", echo}}, "/api/");
  // The message of a PUT repeats the body sent, so the body is just "key", the first three letters
  // of the echo text, and holds no secret of its own.
  collect([&] { client_.Put(1, MePath, echo.substr(0, 3)); });
  // A null errors member starts a renewal for an account with an API key too, so the second fault
  // is what this GET reports.
  FailNext(1, 200, {{"errors", nullptr}}, "/api/");
  FailNext(1, 500, {{"error", echo}}, "/oauth/token");
  collect([&] { client_.Get(1, MePath, false); });
  Set(keys::AccountUrl(1), "http://127.0.0.1:1");
  collect([&] { client_.Get(1, MePath, false); });

  // The prefix check also catches a call that raised nothing, because ErrorOf then returned an
  // empty string.
  for (const auto& message : messages) {
    EXPECT_THAT(message, StartsWith("ERROR FACTORIAL"));
    for (const auto& secret : secrets) EXPECT_THAT(message, ::testing::Not(HasSubstr(secret))) << message;
  }
}

TEST(FactorialClientTls, VerifiesCertificatesAndTakesTheDeploymentsCaFile) {
  test::TestEnvironment env;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 0);
  const auto [cert, key] = test::MakeLoopbackCertificate(env.dir());
  // The certificate helper can record a failure without ending this test, so the test stops here
  // before a server is built on missing files.
  ASSERT_FALSE(::testing::Test::HasFailure());
  httplib::SSLServer server(cert.c_str(), key.c_str());
  server.Get(MePath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\":1}", "application/json");
  });
  server.set_keep_alive_timeout(1);  // the client's idle connection must not hold the stop
  // The port is bound before the thread starts, so it is known for the URL; listen_after_bind then
  // blocks its thread until stop is called.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  ASSERT_TRUE(test::WaitFor([&] { return server.is_running(); }));

  TAPIRegistry::SetString(App().AppSettingsFolder, keys::AccountUrl(1), "https://127.0.0.1:" + std::to_string(port));
  TAPIRegistry::SetString(App().AppSettingsFolder, keys::AccountApiKey(1), TCrypt::EncodeSecret(ApiKey));
  TDM_apiFACTORIAL client;
  // Stays empty if the first call is wrongly accepted, and the prefix check after the catch then
  // fails.
  std::string untrusted;
  try {
    client.Get(1, MePath, false);
  } catch (const FactorialError& e) {
    untrusted = e.what();
  }
  EXPECT_THAT(untrusted, StartsWith("ERROR FACTORIAL -> GET: "));
  // The deployment file ends with its [factorial] section.
  test::WriteFile(env.deploymentPath(), test::ReadFile(env.deploymentPath()) + "\nca_file = " + cert + "\n");
  // The same client object now succeeds, so the CA file must be taken from the deployment file
  // after the client was built and had already failed once.
  EXPECT_EQ(client.Get(1, MePath, false), "{\"ok\":1}");
  // The order matters: join returns only once stop has ended the listening loop, and the thread
  // must be joined before it is destroyed.
  server.stop();
  serving.join();
}

}  // namespace

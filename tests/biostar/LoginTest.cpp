/*
 * Checks what the client sends and how it reads replies: base URLs, login body and headers, the
 * session id carried to later calls, error envelopes and the raw call functions. A test drives the
 * client, then asks the simulator which requests it received and compares them. Simulator faults
 * force the refusals and broken replies. Login comes first in most tests because later calls
 * depend on the session id it stores.
 */
#include "biostar/QTA_API.h"

#include <gtest/gtest.h>

#include "tests/biostar/SimFixture.h"

using biostar_test::ErrorOf;
using biostar_test::SimFixture;
using qta::Json;
using qta::TDM_QTAAPI;
using qta::TResponse;

namespace {

// Drops the response, for tests that only need a session. Port 3002 merely goes into the
// time-and-attendance URL; nothing has to listen there for the login to succeed.
void LogIn(TDM_QTAAPI& api, SimFixture& sim) {
  TResponse response;
  api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "3002");
}

}  // namespace

TEST(Login, SevenArgumentsBuildBothBaseUrlsAndTheSessionTravelsWithLaterCalls) {
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  Json reply = api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "3002");
  EXPECT_EQ(api.url(), "http://127.0.0.1:" + sim.port() + "/api/");
  EXPECT_EQ(api.url_ta(), "http://127.0.0.1:3002/tna/");
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(response.code, "0");
  EXPECT_EQ(reply["User"]["login_id"], SimFixture::kLogin);
  ASSERT_FALSE(api.bs_session_id().empty());

  auto login = sim.RequestsTo("POST", "/api/login");
  ASSERT_EQ(login.size(), 1u);
  // Compared as text, so the member order and the uneven spacing are part of what is checked.
  EXPECT_EQ(login[0]["body"], R"({"User": {"login_id": "admin","password": "s3cret"}})");
  EXPECT_EQ(login[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(login[0]["headers"]["accept"], "application/json, text/plain; q=0.9, text/html;q=0.8,");

  api.getDevices(response, "");
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(sim.RequestsTo("GET", "/api/devices").at(0)["headers"]["bs-session-id"], api.bs_session_id());

  api.Logout(response);
  EXPECT_TRUE(response.ok);
  // The client forgets the id as well as the server, so the next call has no session to offer.
  EXPECT_EQ(api.bs_session_id(), "");
  api.getDevices(response, "");  // the server has forgotten the session
  EXPECT_FALSE(response.ok);
}

TEST(Login, HttpsSchemeAndPortsGoIntoTheBaseUrls) {
  TDM_QTAAPI api;
  TResponse response;
  // Nothing listens there with TLS: the call fails, but the URLs are already set.
  EXPECT_ANY_THROW(api.Login(response, true, "127.0.0.1", "1", "u", "p", "3002"));
  EXPECT_EQ(api.url(), "https://127.0.0.1:1/api/");
  EXPECT_EQ(api.url_ta(), "https://127.0.0.1:3002/tna/");
}

TEST(Login, RefusedLoginsFailWithInvalidLogin) {
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  // A refusal is thrown, yet the response is still filled in first: the code can be read after the
  // exception.
  EXPECT_EQ(ErrorOf([&] { api.Login(response, false, "127.0.0.1", sim.port(), "admin", "wrong", "3002"); }),
            "Invalid Login");
  EXPECT_EQ(response.code, "1003");  // a 401 reply is read as an envelope
  sim.Fault("refuse_login");
  EXPECT_EQ(ErrorOf([&] { LogIn(api, sim); }), "Invalid Login");
  EXPECT_FALSE(response.ok);
}

TEST(Login, PasswordWithQuoteAndBackslashIsEscapedInTheBody) {
  // Holds a quote, a backslash and a two-byte UTF-8 letter, so escaping and plain passage of bytes
  // are checked together.
  const std::string password = "pa\"ss\\w\xC3\xB6rd";
  // The simulator expects the same password, so the login succeeds only if it decodes the body
  // back to it.
  SimFixture sim({"--password", password});
  TDM_QTAAPI api;
  TResponse response;
  api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, password, "3002");
  EXPECT_TRUE(response.ok);
  std::string body = sim.RequestsTo("POST", "/api/login").at(0)["body"];
  EXPECT_EQ(body, "{\"User\": {\"login_id\": \"admin\",\"password\": \"pa\\\"ss\\\\w\xC3\xB6rd\"}}");
  EXPECT_EQ(Json::parse(body)["User"]["password"], password);
}

TEST(Login, WithoutTheSessionHeaderTheSessionStaysEmpty) {
  SimFixture sim;
  sim.Fault("no_session_header");
  TDM_QTAAPI api;
  // A missing session header does not fail the login itself; the trouble shows only in the next
  // call, as code 1001.
  LogIn(api, sim);
  EXPECT_EQ(api.bs_session_id(), "");
  TResponse response;
  api.getDevices(response, "");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "1001");
  // The empty session goes out as an empty header, or (libcurl drops empty headers) not at all.
  Json headers = sim.RequestsTo("GET", "/api/devices").at(0)["headers"];
  EXPECT_EQ(headers.value("bs-session-id", ""), "");
}

TEST(Envelope, Status401ReachesTheEnvelopeAndOtherErrorStatusesFail) {
  SimFixture sim;
  TDM_QTAAPI api;
  LogIn(api, sim);
  TResponse response;
  // A leftover value, to prove that the call replaces what an earlier one stored in the response.
  response.code = "stale";

  sim.Fault("unauthorized");
  EXPECT_NO_THROW(api.getDevices(response, ""));
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "1001");
  EXPECT_EQ(response.message, "Login required.");

  sim.Fault("server_error");
  // The fault stays in force for the next two calls too. They wrap the same error in their own
  // prefix, which names the function and the address.
  EXPECT_EQ(ErrorOf([&] { api.getDevices(response, ""); }), "HTTPProtocolError:500");
  EXPECT_EQ(ErrorOf([&] { api.getCustomUserFields_name_csv(); }),
            "ERROR getCUF: Biostar2 - /api/setting/custom_fields -> HTTPProtocolError:500");
  std::string id = "untouched";
  EXPECT_EQ(ErrorOf([&] { api.assignedCustomUserField("Badge", id); }),
            "ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> HTTPProtocolError:500");
  // The output argument is left alone when the call throws.
  EXPECT_EQ(id, "untouched");

  sim.Fault("not_json");
  std::string notJson = ErrorOf([&] { api.getDevices(response, ""); });
  // First make sure that something was thrown at all, then that it was a parsing error and not an
  // HTTP status error.
  EXPECT_NE(notJson, "(no error)");
  EXPECT_EQ(notJson.find("HTTPProtocolError:"), std::string::npos);
}

TEST(RawCalls, GetPostAndTimeAndAttendanceCallsReturnTheReplyText) {
  SimFixture sim;
  TDM_QTAAPI api;
  LogIn(api, sim);
  // Get and Post take a full URL, so the base has to be put in front by the caller.
  Json fields = Json::parse(api.Get(api.url() + "setting/custom_fields"));
  EXPECT_EQ(fields["CustomFieldCollection"]["total"], "2");
  Json doors = Json::parse(api.Post(api.url() + "v2/doors/search", "{}"));
  EXPECT_EQ(doors["DoorCollection"]["rows"].size(), 2u);

  // The time-and-attendance interface lives on the same simulator here.
  TResponse response;
  // This overload takes finished base URLs instead of host and port, which lets the
  // time-and-attendance calls reach the simulator.
  api.Login(response, api.url(), SimFixture::kLogin, SimFixture::kPassword, "http://127.0.0.1:" + sim.port() + "/tna/");
  api.set_bs_ta_session_id("ta-1");
  std::string indented = api.taCall("report/daily", R"({"day":"2026-03-02"})", "PATCH", true);
  // The last argument asks for indented output: a line break and two spaces before the member.
  // With false the reply has no line break.
  EXPECT_NE(indented.find("\n  \"method\": \"PATCH\""), std::string::npos) << indented;
  std::string compact = api.taCall("report/daily", "", "GET", false);
  EXPECT_EQ(Json::parse(compact)["path"], "/tna/report/daily");
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // Filtering by method leaves out the GET made just above, so one request remains.
  auto calls = sim.RequestsTo("PATCH", "/tna/");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["headers"]["bs-ta-session-id"], "ta-1");
  EXPECT_EQ(calls[0]["body"], R"({"day":"2026-03-02"})");
  // An unsupported method is refused with an exception instead of being sent.
  EXPECT_THROW(api.taCall("x", "", "TRACE", false), qta::BioStarError);
}

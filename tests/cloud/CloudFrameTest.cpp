/*
 * Fixes how the client frames a call and reads its reply, using one heartbeat as the sample
 * operation. Most tests first tell cloud-sim what to answer, or change the credentials or stop the
 * process, then send the heartbeat and compare the returned text or the raised message. A failed
 * heartbeat is expected to start with kFullPrefix, while a client that cannot be created reports a
 * different prefix.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "tests/cloud/CloudClientFixture.h"

using namespace qta;
using namespace qta::test;
using json = nlohmann::ordered_json;

namespace {

const std::string kFullPrefix = "ERROR POST-> apiNorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:";

std::string Heartbeat(TDM_apiNorvaneKeepAlive& client) {
  return client.KeepAlive("LIC-1", "TALVORA", "V.3.3.0", "", Now(), "");
}

// The body goes out verbatim, but a successful call returns it reprinted: {"result":2, "extra":
// [1, 2]} comes back as {"result":2,"extra":[1,2]}.
struct ReplyCase {
  int httpStatus;
  std::string body;
  std::string expectedError;  // empty: the call succeeds and returns the reply as compact JSON
};

}  // namespace

// Accepted truths include true, "1", "TRUE" and 2. Status and message are required once the result
// is false, so "0" with E7 and refused raises "E7: refused" behind the prefix. Under an HTTP error
// the message shows a JSON body in compact form, or just the status number when the body is not
// JSON or is nested too deeply.
TEST_F(CloudClientTest, ReadsTheResultOfTheReplyEnvelope) {
  const std::vector<ReplyCase> cases = {
      {200, R"({"result":true})", ""},
      {200, R"({"result":"1"})", ""},
      {200, R"({"result":"TRUE"})", ""},
      {200, R"({"result":2, "extra": [1, 2]})", ""},
      {200, R"({"result":"0","status":"E7","message":"refused"})", "E7: refused"},
      {200, R"({"result":0,"status":1,"message":"m"})", "1: m"},
      {200, R"({"result":"false","status":403,"message":"Forbidden"})", "403: Forbidden"},
      {200, R"({"result":"yes"})", "'yes' is not a valid boolean value"},
      {200, R"({"result":null})", "'null' is not a valid boolean value"},
      {200, R"({"message":"no result here"})", "the reply has no \"result\""},
      {200, R"({"result":false,"message":"m"})", "the reply has no \"status\""},
      {200, R"({"result":false,"status":500})", "the reply has no \"message\""},
      {200, R"(["result", true])", "the reply is not a JSON object"},
      {500, R"({"error":"boom", "code": 5})", R"(HTTPProtocolError = {"error":"boom","code":5})"},
      {502, "<html>Bad gateway</html>", "HTTPProtocolError = HTTP 502"},
      // Nested this deep, the reply would overflow the stack once copied or shown.
      {200, "{\"result\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "the reply is nested deeper than 256 levels"},
      {500, std::string(100000, '[') + std::string(100000, ']'), "HTTPProtocolError = HTTP 500"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because the deeply nested bodies run to 200,000 brackets.
    SCOPED_TRACE(c.body.substr(0, 80));
    // A count of 1 spends the override on this case's call, so it cannot answer the next one.
    cloud.Override({{"count", 1}, {"http_status", c.httpStatus}, {"body", c.body}});
    if (c.expectedError.empty()) {
      EXPECT_EQ(Heartbeat(client), json::parse(c.body).dump());
    } else {
      EXPECT_EQ(ErrorOf([&] { Heartbeat(client); }), kFullPrefix + c.expectedError);
    }
  }
}

TEST_F(CloudClientTest, AReplyThatIsNotJsonFailsUnderTheOperationsPrefix) {
  cloud.Override({{"http_status", 200}, {"body", "<html>maintenance</html>"}});
  const std::string error = ErrorOf([&] { Heartbeat(client); });
  EXPECT_TRUE(error.starts_with(kFullPrefix + "the reply is not JSON: ")) << error;
}

TEST_F(CloudClientTest, SendsBasicAuthenticationAcceptHeadersAndAJsonBody) {
  Heartbeat(client);
  const json request = cloud.Inspect("requests").back();
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/aplicacio_client/keep_alive_i_versio_2");
  EXPECT_EQ(request["authenticated"], true);
  EXPECT_EQ(request["content_type"], "application/json");
  EXPECT_EQ(request["accept"], "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(request["accept_charset"], "utf-8, *;q=0.8");
}

// The simulator was started with the right password, so changing the file affects just the client
// created afterwards. The wrong password contains the right one, so a single search of the message
// would find either.
TEST_F(CloudClientTest, WrongCredentialsAreRefusedWithoutShowingThePassword) {
  const std::string password = deployment::Get("cloud", "password");
  SetDeploymentValue(env.deploymentPath(), "cloud", "password", "not-" + password);
  TDM_apiNorvaneKeepAlive wrong;
  const std::string error = ErrorOf([&] { Heartbeat(wrong); });
  EXPECT_EQ(error, kFullPrefix + R"(HTTPProtocolError = {"result":false,"status":401,"message":"Unauthorized"})");
  EXPECT_EQ(error.find(password), std::string::npos);
  EXPECT_EQ(cloud.Inspect("requests").back()["authenticated"], false);
}

// Waiting for the process to end makes sure the port is closed before the call. The transport's
// wording is left open; some text must follow the prefix.
TEST_F(CloudClientTest, AnUnreachableServiceFailsWithTheTransportMessageAndNoSecret) {
  cloud.sim().process().Kill(SIGTERM);
  EXPECT_EQ(cloud.sim().process().Wait(), 0) << "cloud-sim ends cleanly on SIGTERM";
  const std::string error = ErrorOf([&] { Heartbeat(client); });
  EXPECT_TRUE(error.starts_with(kFullPrefix)) << error;
  EXPECT_GT(error.size(), kFullPrefix.size());
  EXPECT_EQ(error.find(deployment::Get("cloud", "password")), std::string::npos) << error;
}

// The fixture's own client was created while the password was still there; removing the line makes
// the next creation fail, with the section and key named.
TEST_F(CloudClientTest, MissingCredentialsFailTheCreation) {
  SetDeploymentValue(env.deploymentPath(), "cloud", "password", std::nullopt);
  const std::string error = ErrorOf([] { TDM_apiNorvaneKeepAlive created; });
  EXPECT_TRUE(error.starts_with("ERROR BasicAuth:")) << error;
  EXPECT_NE(error.find("[cloud] password"), std::string::npos) << error;
}

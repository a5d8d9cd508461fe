/*
 * Runs the client's remote requests from end to end: a request set is queued as Base64, the next
 * poll fetches and decodes it, and the named log files are mailed to the address held in each
 * member's name. Tests prepare a log folder, queue and serve, then read the simulator's mailbox or
 * call count to see what was sent. The last tests cover stored variables and the latest-version
 * query, which share the client and simulator but not the log folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Encoding.h"
#include "common/SettingsKeys.h"
#include "tests/cloud/CloudClientFixture.h"

using namespace qta;
using namespace qta::test;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Put before whatever fails while requests are served, including errors that already carry a
// prefix of their own.
const std::string kPrefix = "ERROR on \"Gestionar Peticions\"=";

// The base class creates env, the simulator and the client first, so logs can be derived from env,
// and the constructor body then makes the folder before a test writes into it. Serve passes the
// folder with its closing slash, the form that the expected subjects and bodies show.
class RemoteRequestsTest : public CloudClientTest {
 protected:
  RemoteRequestsTest() { fs::create_directory(logs); }

  // Queues a request set for LIC-1 through the client's own call.
  void Queue(const json& requests) { client.AfegirPeticions("LIC-1", "TALVORA", requests.dump()); }
  std::string Serve() { return client.GestionarPeticions("LIC-1", "TALVORA", logs + "/"); }

  std::string logs = env.dir().file("logs");
};

}  // namespace

TEST_F(RemoteRequestsTest, AnArrayOfTwoLogFilesIsMailedInOrderOnce) {
  WriteFile(logs + "/log_20250612.log", "first \"quoted\" line\r\nC:\\path\\x\r\n");
  WriteFile(logs + "/log_20250613.log", "only line");
  // nlohmann reads a list of pairs that start with a string as an object, and a list of two plain
  // strings as an array. This gives one member whose value is an array of two names.
  const json requests = {{"[LOG]ops@example.com", {"log_20250612.log", "log_20250613.log"}}};
  EXPECT_EQ(client.AfegirPeticions("LIC-1", "TALVORA", requests.dump()), requests.dump());
  EXPECT_EQ(cloud.LastBody("/afegir_peticions"),
            R"({"id_client":"LIC-1","aplicacio":"TALVORA","peticions":")" + enc::Base64Encode(requests.dump()) + "\"}");

  const std::string reply = Serve();
  EXPECT_EQ(cloud.LastBody("/gestionar_peticions"), R"({"id_license":"LIC-1","aplicacio":"TALVORA"})");
  EXPECT_EQ(json::parse(reply)["peticions"], enc::Base64Encode(requests.dump()));

  const json mailbox = cloud.Inspect("mailbox");
  ASSERT_EQ(mailbox.size(), 2u);
  EXPECT_EQ(mailbox[0]["to"], "ops@example.com");
  EXPECT_EQ(mailbox[0]["subject"], "LIC-1 (Logfile= " + logs + "/log_20250612.log)");
  EXPECT_EQ(mailbox[0]["body"], "<p>first \"quoted\" line<br>C:\\path\\x<br></p>");
  EXPECT_EQ(mailbox[1]["to"], "ops@example.com");
  EXPECT_EQ(mailbox[1]["subject"], "LIC-1 (Logfile= " + logs + "/log_20250613.log)");
  EXPECT_EQ(mailbox[1]["body"], "<p>only line<br></p>");

  // Handed out once: the next poll carries no requests and sends nothing.
  const std::string second = Serve();
  EXPECT_FALSE(json::parse(second).contains("peticions")) << second;
  EXPECT_EQ(cloud.Inspect("mailbox").size(), 2u);
}

TEST_F(RemoteRequestsTest, OnlyMembersHoldingTheUpperCaseTagAreCarriedOut) {
  Queue({{"[log]lower@example.com", "a.log"},
         {"note", "a.log"},
         {"[LOGwhole@example.com", "a.log"},
         {"x[LOG]tail@example.com", "missing.log"}});
  Serve();
  const json mailbox = cloud.Inspect("mailbox");
  ASSERT_EQ(mailbox.size(), 2u);
  EXPECT_EQ(mailbox[0]["to"], "[LOGwhole@example.com");
  EXPECT_EQ(mailbox[0]["body"], "<p>File \"" + logs + "/a.log\" not found<br></p>");
  EXPECT_EQ(mailbox[1]["to"], "tail@example.com");
  EXPECT_EQ(mailbox[1]["subject"], "LIC-1 (Logfile= " + logs + "/missing.log)");
}

// A refused name does not end the set: it gets its own mail with the same "not found" text as a
// missing file, so nine names give nine mails in order. Most names fail by their form, through a
// separator, a colon or dots; link.log and sub are plain names and fail by what they are on disk,
// a symbolic link and a directory.
TEST_F(RemoteRequestsTest, NamesThatLeaveTheLogFolderAreReportedNotFound) {
  const std::string secret = "top secret";
  WriteFile(env.dir().file("secret.txt"), secret);
  fs::create_directory(logs + "/sub");
  WriteFile(logs + "/sub/inner.log", secret);
  // The target exists and is readable, so following the link would put the secret text in a mail.
  fs::create_symlink(env.dir().file("secret.txt"), logs + "/link.log");
  const std::vector<std::string> names = {"../secret.txt",
                                          "sub/inner.log",
                                          "sub\\inner.log",
                                          "..",
                                          ".",
                                          "c:secret.txt",
                                          env.dir().file("secret.txt"),
                                          "link.log",
                                          "sub"};
  Queue({{"[LOG]ops@example.com", names}});
  Serve();
  const json mailbox = cloud.Inspect("mailbox");
  ASSERT_EQ(mailbox.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(mailbox[i]["body"], "<p>File \"" + logs + "/" + names[i] + "\" not found<br></p>") << names[i];
    EXPECT_EQ(mailbox[i]["body"].get<std::string>().find(secret), std::string::npos);
  }
}

// The poll still takes place and its reply is returned with the requests in it. Counting calls as
// well as mails shows that no sending was even tried.
TEST_F(RemoteRequestsTest, WithoutALogFolderNothingIsCarriedOut) {
  WriteFile(logs + "/a.log", "x");
  Queue({{"[LOG]ops@example.com", "a.log"}});
  const std::string reply = client.GestionarPeticions("LIC-1", "TALVORA", "");
  EXPECT_TRUE(json::parse(reply).contains("peticions"));
  EXPECT_EQ(cloud.Inspect("mailbox").size(), 0u);
  EXPECT_EQ(cloud.CallCount("/send_email"), 0u);
}

// The set asks for three mails, two to the first address and one to the second, but one call is
// counted: the refusal is raised at once and the rest is dropped. The message gains a prefix at
// each level, from the mail call through the log file step to the poll.
TEST_F(RemoteRequestsTest, TheFirstRefusedMailEndsTheRequests) {
  WriteFile(logs + "/a.log", "x");
  Queue({{"[LOG]one@example.com", {"a.log", "a.log"}}, {"[LOG]two@example.com", "a.log"}});
  // Limited to the mail path so that the poll, which uses another path, still gets its normal
  // reply and hands out the requests.
  cloud.Override({{"path", "/send_email"}, {"reply", {{"result", false}, {"status", 500}, {"message", "relay down"}}}});
  EXPECT_EQ(ErrorOf([&] { Serve(); }),
            kPrefix +
                "ERROR on \"Get Log File and Send eMail\"=ERROR POST-> apiNorvaneKeepAlive.send_email:500: "
                "relay down");
  EXPECT_EQ(cloud.CallCount("/send_email"), 1u);
}

// The first case is valid Base64 that decodes to a JSON array; the second fails before there is
// JSON to look at. A refused poll is reported with status and message directly behind kPrefix,
// without the POST prefix that mail calls have.
TEST_F(RemoteRequestsTest, ARequestSetThatIsNotAnObjectFails) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {enc::Base64Encode("[\"[LOG]a@b.c\"]"), "\"peticions\" is not a JSON object"},
      {"***", "\"peticions\" is not Base64"},
  };
  for (const auto& [encoded, message] : cases) {
    cloud.Override({{"count", 1}, {"reply", {{"result", true}, {"peticions", encoded}}}});
    EXPECT_EQ(ErrorOf([&] { Serve(); }), kPrefix + message);
  }
  cloud.Override({{"count", 1}, {"reply", {{"result", true}, {"peticions", ""}}}});
  EXPECT_EQ(Serve(), R"({"result":true,"peticions":""})");
  cloud.Override({{"count", 1}, {"reply", {{"result", "0"}, {"status", 403}, {"message", "Forbidden"}}}});
  EXPECT_EQ(ErrorOf([&] { Serve(); }), kPrefix + "403: Forbidden");
}

// The integer form takes a fallback text, used when the stored value is not an integer or the read
// fails. With "abc" stored, "7" yields 7, while "x" raises an error because the fallback has to be
// an integer too. The returned text tells the cases apart: the service's reply after a successful
// read, nothing when the variable is absent.
TEST_F(CloudClientTest, VariablesAreWrittenAndReadAsTextOrInteger) {
  client.VariableWrite("LIC-1", "TALVORA", "limit", "12");
  EXPECT_EQ(cloud.LastBody("/aplicacio_client/variable_write"),
            R"({"id_license":"LIC-1","aplicacio":"TALVORA","variable":"limit","valor":"12"})");
  std::string text;
  const std::string reply = client.VariableRead("LIC-1", "TALVORA", "limit", text);
  EXPECT_EQ(cloud.LastBody("/aplicacio_client/variable_read"),
            R"({"id_license":"LIC-1","aplicacio":"TALVORA","variable":"limit"})");
  EXPECT_EQ(text, "12");
  EXPECT_EQ(reply, R"({"result":true,"valor":"12"})");

  int number = 0;
  EXPECT_EQ(client.VariableRead("LIC-1", "TALVORA", "limit", number, ""), reply);
  EXPECT_EQ(number, 12);

  client.VariableWrite("LIC-1", "TALVORA", "limit", "abc");
  EXPECT_EQ(client.VariableRead("LIC-1", "TALVORA", "limit", number, "7"), R"({"result":true,"valor":"abc"})");
  EXPECT_EQ(number, 7);
  EXPECT_EQ(ErrorOf([&] { client.VariableRead("LIC-1", "TALVORA", "limit", number, ""); }),
            "ERROR on reading Variable \"limit\"");
  EXPECT_EQ(ErrorOf([&] { client.VariableRead("LIC-1", "TALVORA", "limit", number, "x"); }),
            "'x' is not a valid integer value");

  // A variable the service does not hold: the call fails, the fallback gives the value and the empty result.
  EXPECT_EQ(client.VariableRead("LIC-1", "TALVORA", "absent", number, "-3"), "");
  EXPECT_EQ(number, -3);
  EXPECT_EQ(ErrorOf([&] { client.VariableRead("LIC-1", "TALVORA", "absent", text); }),
            "ERROR on reading Variable \"absent\"");

  // This override has neither path nor count, so it comes last. The error names the variable and
  // leaves out the HTTP status.
  cloud.Override({{"http_status", 500}, {"body", "{}"}});
  EXPECT_EQ(ErrorOf([&] { client.VariableWrite("LIC-1", "TALVORA", "limit", "1"); }),
            "ERROR on writing Variable \"limit\"");
}

// 2147483647 is the largest 32-bit value and is accepted; 2147483648 is one too many and gives the
// fallback. A single sign is allowed, but not blanks, hexadecimal or fractions.
TEST_F(CloudClientTest, IntegerVariablesKeepTo32BitDecimals) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {{"+5", 5},
                                                                         {"-2147483648", -2147483648},
                                                                         {"2147483647", 2147483647},
                                                                         {"2147483648", std::nullopt},
                                                                         {"0x10", std::nullopt},
                                                                         {" 1", std::nullopt},
                                                                         {"1.5", std::nullopt},
                                                                         {"+-1", std::nullopt},
                                                                         {"", std::nullopt}};
  for (const auto& [valor, expected] : cases) {
    SCOPED_TRACE(valor);
    client.VariableWrite("LIC-1", "TALVORA", "n", valor);
    // Neither an expected value nor the fallback, so a read that leaves number untouched is
    // noticed.
    int number = 99;
    client.VariableRead("LIC-1", "TALVORA", "n", number, "42");
    EXPECT_EQ(number, expected.value_or(42));
  }
}

// The setting and the simulator start with the same version, so the first call cannot tell which
// one is used. Once the setting is deleted the version comes back empty although the service still
// holds V.3.4.0. The update text is passed on with its percent escapes undecoded.
TEST_F(CloudClientTest, LatestVersionComesFromTheSettingAndTheUpdateTextFromTheReply) {
  TAPIRegistry::SetString(App().AppSettingsFolder, keys::Version, "V.3.4.0");
  cloud.Control("POST", "/__sim/latest", {{"version", "V.3.4.0"}, {"actualitzacio", "%5BENG%5DNew %s"}});
  std::string version, update;
  EXPECT_TRUE(client.UltimaVersio("TALVORA", version, update));
  EXPECT_EQ(cloud.LastBody("/ultima_versio"), R"({"aplicacio":"TALVORA"})");
  EXPECT_EQ(version, "V.3.4.0");
  EXPECT_EQ(update, "%5BENG%5DNew %s");

  TAPIRegistry::DelValue(App().AppSettingsFolder, keys::Version);
  EXPECT_TRUE(client.UltimaVersio("TALVORA", version, update));
  EXPECT_EQ(version, "");

  // Three unusable shapes of rows: no row, a row without members, and a text instead of an array.
  // The call has to raise an error for each.
  for (const json& rows : {json::array(), json::array({json::object()}), json("text")}) {
    cloud.Override({{"count", 1}, {"reply", {{"result", true}, {"rows", rows}}}});
    EXPECT_TRUE(ErrorOf([&] {
                  client.UltimaVersio("TALVORA", version, update);
                }).starts_with("ERROR POST-> apiNorvaneKeepAlive.ultima_versio:the reply"));
  }
}

// "QTA_TALVORA check" on a real hive, deployment file and simulated terminals: each fault an administrator
// makes by hand is one line saying what to do, and the exit status says whether all is well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/ServiceSandbox.h"

namespace qta {
namespace {

using test::BinPath;
using test::RunProcess;
using test::ServiceSandbox;
using test::SourcePath;
namespace fs = std::filesystem;
using test::Simulator;

// The view refers to ServiceSandbox's own constant. Where a std::string is required, as in the
// argument lists of qta-reg below, an explicit copy has to be made first.
constexpr std::string_view Conf = ServiceSandbox::SettingsFolder;

// Each call is a new process, so it reads the settings and the deployment file as they stand at
// that moment. The findings come on standard output, which is why the tests compare out and use
// err only to explain a failure.
test::ProcessResult Check(ServiceSandbox& box) { return test::RunProcess({box.program(), "check"}); }

// The number n ties the three values together as one terminal. The port is text, so that a test
// can also store one that is out of range, such as "70000".
void AddTerminal(ServiceSandbox& box, int n, const std::string& port) {
  box.Set(Conf, "hanvon-api-ip-" + std::to_string(n), "sz", "127.0.0.1");
  box.Set(Conf, "hanvon-api-port-" + std::to_string(n), "sz", port);
  box.Set(Conf, "hanvon-api-type-" + std::to_string(n), "sz", "F710-Alg-26");
}

// The line "name = ..." of the deployment file (the first one of that name) set to value.
void SetDeploymentValue(ServiceSandbox& box, const std::string& name, const std::string& value) {
  // The name goes into the pattern and the value into the replacement as they are, so neither may
  // hold characters with a meaning there, such as "$" in the value. A failed assertion leaves only
  // this function; the calling test goes on.
  const std::string path = box.env().deploymentPath();
  const std::string text = test::ReadFile(path);
  // The leading newline ties the name to the start of a line: "key" does not match inside a longer
  // name that ends in "key". It also means that a setting on the very first line of the file is
  // not found.
  const std::string changed = std::regex_replace(text, std::regex("\n" + name + " = [^\n]*"),
                                                 "\n" + name + " = " + value, std::regex_constants::format_first_only);
  // Fails when the name is missing, and also when the value is already the one asked for, so a
  // case cannot pass without having changed something.
  ASSERT_NE(changed, text) << name;
  test::WriteFile(path, changed);
}

// The key every copy of the package's template ships.
std::string PublishedKey() {
  // The match holds iterators into the text, so the text must be a named variable that lives until
  // the group is copied into the returned string. The check is an EXPECT because a fatal assertion
  // is not allowed in a function that returns a value.
  std::smatch found;
  const std::string text = test::ReadFile(SourcePath("packaging/qta-deployment.ini"));
  EXPECT_TRUE(std::regex_search(text, found, std::regex("\nkey = ([^\n]*)")));
  return found[1];
}

// Builds a setup without findings first and only then breaks it, one setting at a time, so that
// each finding can be put down to a single change.
TEST(ConfigCheck, AGoodSetupIsWell) {
  ServiceSandbox box;
  Simulator cloud("cloud-sim", {"--user", "qta-dev", "--password", "qta-dev-password"});
  SetDeploymentValue(box, "base_url", cloud.url());
  // The key has to be in place before the account's API key is stored further down, because stored
  // secrets depend on the deployment key of that moment.
  SetDeploymentValue(box, "key", "Hq3vNw8Ld5Zs1Ct7");
  box.SetSchedules(0, 30);
  Simulator terminal("faceid-sim");
  AddTerminal(box, 1, std::to_string(terminal.port()));
  box.Set(Conf, "1_tnakey_0_url", "sz", "io");
  box.Set(Conf, "1_tnakey_1_url", "sz", "in");
  box.Set(Conf, "CBX_identity_type_for_new_user", "dword", "1");
  // The import brings the endpoint settings, among them endpoint_clock_in, which one of the cases
  // below deletes and gets back by importing again.
  EXPECT_EQ(RunProcess({BinPath("qta-reg"), "import", SourcePath("packaging/factorial.tsv")}).exitCode, 0);
  Simulator factorial("factorial-sim", {"--api-key", "the-api-key"});
  box.Set(Conf, "factorial-api-name-1", "sz", "Main");
  box.Set(Conf, "factorial-api-url-1", "sz", factorial.url());
  box.Set(Conf, "factorial-api-key-1", "secret", "the-api-key");
  const auto check = Check(box);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "all is well\n");
  // The heartbeat a run sends.
  const auto heard = httplib::Client("127.0.0.1", cloud.port()).Get("/__sim/requests");
  // Stops here if the simulator gave no reply, since the next line reads the body through this
  // result.
  ASSERT_TRUE(heard);
  EXPECT_NE(heard->body.find("/aplicacio_client/keep_alive_i_versio_2"), std::string::npos) << heard->body;

  // Each of what stops a whole site, done and undone one at a time, is one finding.
  const std::string conf(Conf);
  // Takes its arguments by value because it puts the program's path in front of them. A failed
  // deletion or import is reported here, not as a puzzling result of the check that follows.
  auto regTool = [](std::vector<std::string> args) {
    args.insert(args.begin(), BinPath("qta-reg"));
    EXPECT_EQ(RunProcess(args).exitCode, 0);
  };
  // Makes the simulator answer the next request for /api/v1/me with 503, once. The check uses that
  // failure up, which is why this case has nothing to undo.
  auto maintenance = [&] {
    httplib::Client client("127.0.0.1", factorial.port());
    const auto reply =
        client.Post("/__sim/fail", R"({"count":1,"status":503,"body":{"error":"maintenance"},"path":"/api/v1/me"})",
                    "application/json");
    ASSERT_TRUE(reply);
  };
  // One fault: how to make it, how to take it back, and how its line of output begins. The
  // functions refer to the test's local objects, so a case must not outlive them.
  struct Case {
    std::function<void()> make;
    std::function<void()> undo;
    std::string finding;
  };
  // The texts are beginnings of lines, so the advice at the end may be longer than what is written
  // here. Each undo must restore the exact earlier value: with another deployment key, for
  // example, the stored API key would no longer fit.
  const std::vector<Case> cases = {
      {[&] {
         regTool({"del", conf, "CBX_identity_type_for_new_user"});
       },
       [&] { box.Set(Conf, "CBX_identity_type_for_new_user", "dword", "1"); },
       "CBX_identity_type_for_new_user: is not set: no new employee can be put on the terminals"},
      {[&] {
         regTool({"del", conf, "1_tnakey_0_url"});
       },
       [&] { box.Set(Conf, "1_tnakey_0_url", "sz", "io"); },
       "1_tnakey_0_url: is not set: this terminal's punches without a work code"},
      {[&] {
         regTool({"del", conf, "endpoint_clock_in"});
       },
       [&] {
         regTool({"import", SourcePath("packaging/factorial.tsv")});
       },
       "endpoint_clock_in: is not set: the calls that use it go nowhere"},
      {[&] { SetDeploymentValue(box, "key", PublishedKey()); },
       [&] { SetDeploymentValue(box, "key", "Hq3vNw8Ld5Zs1Ct7"); },
       box.env().deploymentPath() +
           " [crypt] key: is the key the package's template ships: anyone who has the package can unscramble"},
      {[&] { SetDeploymentValue(box, "password", "not-the-password"); },
       [&] { SetDeploymentValue(box, "password", "qta-dev-password"); },
       "cloud service (" + cloud.url() +
           "): refuses the installation's user and password (HTTP 401): every run stops at its heartbeat -> set "
           "the [cloud] user and password"},
      {[&] { SetDeploymentValue(box, "base_url", "http://127.0.0.1:1"); },
       [&] { SetDeploymentValue(box, "base_url", cloud.url()); },
       "cloud service (http://127.0.0.1:1): cannot be reached: "},
      {[&] { box.Set(Conf, "factorial-api-key-1", "secret", "a-wrong-key"); },
       [&] { box.Set(Conf, "factorial-api-key-1", "secret", "the-api-key"); },
       "account 1 (" + factorial.url() +
           "): refuses the account's API key (HTTP 401) -> store the API key of this account: qta-reg set"},
      // An outage is no reason to touch the key.
      {maintenance, [] {},
       "account 1 (" + factorial.url() +
           "): is busy or in maintenance for now: ERROR FACTORIAL -> GET: HTTPProtocolError = "
           "{\"error\":\"maintenance\"} (HTTP 503) -> "
           "nothing to change in the settings; check again later"},
  };
  // The second check in each round proves that the undo worked, so the next case starts from a
  // setup without findings again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finding);
    c.make();
    const auto found = Check(box);
    EXPECT_EQ(found.exitCode, 1);
    // The newline in front of both texts makes the finding match only at the start of a line, the
    // first line included. Further lines are allowed, as one change may lead to more than one
    // finding.
    EXPECT_THAT("\n" + found.out, ::testing::HasSubstr("\n" + c.finding)) << found.out;
    c.undo();
    const auto well = Check(box);
    EXPECT_EQ(well.out, "all is well\n");
  }
  // This comes last because the added permission is not taken away again, and every later check
  // would report it.
  fs::permissions(box.env().deploymentPath(), fs::perms::others_read, fs::perm_options::add);
  EXPECT_THAT(Check(box).out, ::testing::StartsWith(box.env().deploymentPath() +
                                                    ": holds secrets and may be read or changed by others than root"));
}

// Puts several faults in place together and expects a line for each, so one finding must not hide
// the others.
TEST(ConfigCheck, EveryFaultIsOneLineWithWhatToDo) {
  ServiceSandbox box;
  box.SetSchedules(0, 30);
  Simulator good("faceid-sim");
  // With --refuse nobody listens on the simulator's port, so terminal 2 has valid settings and
  // still cannot be reached.
  Simulator refusing("faceid-sim", {"--refuse"});
  AddTerminal(box, 1, std::to_string(good.port()));
  AddTerminal(box, 2, std::to_string(refusing.port()));
  AddTerminal(box, 3, "70000");
  box.Set(Conf, "hanvon-api-prot-1", "sz", "9922");
  box.Set(Conf, "1_tnakey_1_url", "sz", "clock_in");
  box.Set(Conf, "1_tnakey_2_url", "sz", "out");
  box.Set(Conf, "refresh-punch-timer-periodically-repetitions", "dword", "0");
  // Has to be stored before the key is replaced below; stored afterwards, it would fit the new key
  // and the crypt-check line would not appear.
  box.Set(Conf, "factorial-api-key-1", "secret", "the-api-key");
  // The deployment key changes after the secret was stored with the old one.
  const std::string deployment = test::ReadFile(box.env().deploymentPath());
  test::WriteFile(box.env().deploymentPath(),
                  std::regex_replace(deployment, std::regex("\nkey = [^\n]*"), "\nkey = AbCdEfGhIjKlMnOp"));

  const auto check = Check(box);
  EXPECT_EQ(check.exitCode, 1) << check.err;
  // Beginnings of lines again. The addresses and ports are built from the simulators, whose ports
  // are known only at run time.
  const std::string expected[] = {
      "hanvon-api-prot-1: is not a name the product reads (misspelt?) -> see qta-reg keys",
      "hanvon-api-port-3: \"70000\" is not a port (1 to 65535) -> qta-reg set QTA_TALVORA_CONF hanvon-api-port-3 sz",
      "1_tnakey_1_url: \"clock_in\" is not a punch kind: punches with this code do not reach Factorial -> qta-reg",
      "refresh-punch-timer-periodically-repetitions: 0 minutes between runs: the task never runs -> qta-reg set",
      "crypt-check: the deployment key ([crypt] key of qta-deployment.ini) is not the one the secrets were stored",
      "terminal 2 (127.0.0.1:" + std::to_string(refusing.port()) + "): cannot be reached: ",
  };
  const std::string lines = "\n" + check.out;
  for (const std::string& line : expected) EXPECT_NE(lines.find("\n" + line), std::string::npos) << line << lines;
  // Nothing about what is right: terminal 1 and the good work code.
  EXPECT_EQ(check.out.find("terminal 1 "), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("1_tnakey_2_url"), std::string::npos) << check.out;
}

// Each account is asked who it is with its own key: one that nobody answers and one whose key Factorial does
// not know are two findings.
TEST(ConfigCheck, EveryAccountIsAskedWhoItIs) {
  // No endpoints or work codes are set here, so the output may hold other findings; the test looks
  // only for the lines of the two accounts.
  ServiceSandbox box;
  box.SetSchedules(0, 30);
  Simulator refusing("faceid-sim", {"--refuse"});
  // Account 1 points at the refusing terminal's port, where nobody listens; account 2's key is not the one
  // Factorial knows.
  const std::string nobody = "http://127.0.0.1:" + std::to_string(refusing.port());
  Simulator factorial("factorial-sim", {"--api-key", "the-api-key"});
  box.Set(Conf, "factorial-api-name-1", "sz", "Main");
  box.Set(Conf, "factorial-api-url-1", "sz", nobody);
  box.Set(Conf, "factorial-api-key-1", "secret", "the-api-key");
  box.Set(Conf, "factorial-api-name-2", "sz", "Second");
  box.Set(Conf, "factorial-api-url-2", "sz", factorial.url());
  box.Set(Conf, "factorial-api-key-2", "secret", "another-key");
  const auto check = Check(box);
  EXPECT_EQ(check.exitCode, 1) << check.err;
  // The added newline lets the first line of output be matched in the same way as the others.
  const std::string lines = "\n" + check.out;
  for (const std::string& line : {"account 1 (" + nobody + "): cannot be reached: ",
                                  "account 2 (" + factorial.url() + "): refuses the account's API key (HTTP 401)"})
    EXPECT_NE(lines.find("\n" + line), std::string::npos) << line << lines;
  EXPECT_EQ(lines.find("does not decode"), std::string::npos) << lines;  // the keys themselves are sound
}

}  // namespace
}  // namespace qta

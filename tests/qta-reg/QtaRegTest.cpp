/*
 * Runs the built qta-reg program as a child process and checks it from both sides: by what it
 * prints and the exit code it returns, and by what TAPIRegistry and TCrypt read from the same hive
 * in the test process. Reg starts the tool, while Set and Get wrap the two common commands and
 * check that they succeed. The QtaReg fixture holds the environment through which both processes
 * find the same hive and deployment file. In these tests exit code 2 means a call the tool cannot
 * accept, and 1 a valid call that failed, such as a missing value or a bad import file.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using qta::test::ProcessResult;
using qta::test::RunProcess;
using qta::test::TestEnvironment;

namespace {

constexpr const char* kFolder = "QTA_TALVORA_CONF";

// The entries of env come on top of the environment the test process has, so a test can swap one
// setting for a single run and keep the same hive.
ProcessResult Reg(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
  args.insert(args.begin(), qta::test::BinPath("qta-reg"));
  return RunProcess(args, env);
}

// The printed value without its line break; fails the test when the tool failed.
std::string Get(const std::string& name, bool reveal = false) {
  std::vector<std::string> args{"get", kFolder, name};
  if (reveal) args.emplace_back("--reveal");
  ProcessResult result = Reg(args);
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. The
  // function therefore goes on after a failure and must cope with empty output at the end.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(!result.out.empty() && result.out.back() == '\n') << result.out;
  // Only the one line break the tool adds is cut off, so an empty value comes back as an empty
  // string. The test for empty output keeps size() - 1 from wrapping round.
  return result.out.empty() ? "" : result.out.substr(0, result.out.size() - 1);
}

void Set(const std::string& name, const std::string& type, const std::string& value) {
  ProcessResult result = Reg({"set", kFolder, name, type, value});
  // A failed ASSERT leaves only this function; the calling test is marked as failed but runs on.
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

class QtaReg : public ::testing::Test {
 protected:
  TestEnvironment env;
};

}  // namespace

TEST_F(QtaReg, EveryTypeRoundTripsThroughTheToolAndTheStore) {
  struct Case {
    const char* name;
    const char* type;
    const char* value;
    const char* shown;
  } cases[] = {
      {"text", "sz", "héllo wörld", "héllo wörld"},
      {"expand", "expand_sz", "%HOME%\\logs", "%HOME%\\logs"},
      {"negative", "dword", "-5", "-5"},
      {"all-bits", "dword", "0xFFFFFFFF", "-1"},
      {"bytes", "binary", "00FFab", "00ffab"},
      {"empty-bytes", "binary", "", ""},
      {"refresh-punch-timer-periodically-next", "datetime", "2026-05-04T08:00:00", "2026-05-04T08:00:00"},
  };
  // Where shown differs from value, the tool has normalised it: a dword is a signed 32-bit number,
  // so 0xFFFFFFFF prints as -1, and bytes print in lower case, 00FFab as 00ffab. The %HOME% of an
  // expand_sz is printed as stored, not expanded.
  for (const Case& c : cases) {
    Set(c.name, c.type, c.value);
    EXPECT_EQ(Get(c.name), c.shown) << c.name;
  }
  // What the tool wrote is what the programs read.
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "text"), "héllo wörld");
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "expand"), "%HOME%\\logs");
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "negative"), -5);
  TAPIRegistry folder(kFolder, true);
  EXPECT_EQ(folder.ReadDateTime("refresh-punch-timer-periodically-next"), EncodeDateTime({2026, 5, 4, 8, 0, 0, 0}));
  // And the other way round.
  folder.WriteBool("flag", true);
  folder.WriteDateTime("refresh-users-timer-periodically-next", EncodeDateTime({2027, 1, 2, 3, 4, 5, 0}));
  folder.CloseKey();
  // A bool is stored as a number, so the tool prints true as 1.
  EXPECT_EQ(Get("flag"), "1");
  EXPECT_EQ(Get("refresh-users-timer-periodically-next"), "2027-01-02T03:04:05");
}

TEST_F(QtaReg, SecretsAreScrambledAndShownDecodedOnlyOnRequest) {
  Set("factorial-api-key-1", "secret", "sécret key");
  std::string stored = TAPIRegistry::GetString(kFolder, "factorial-api-key-1");
  EXPECT_NE(stored, "sécret key");
  // Decoding here with the key from the deployment file proves that the tool used the same key as
  // the programs.
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, deployment::Get("crypt", "key")), "sécret key");
  // Without --reveal the tool prints exactly the scrambled text from the hive.
  EXPECT_EQ(Get("factorial-api-key-1"), stored);
  EXPECT_EQ(Get("factorial-api-key-1", true), "sécret key");

  // Without a VALUE the secret is read from standard input and never appears among the arguments.
  ProcessResult piped =
      RunProcess({"/bin/sh", "-c",
                  "printf 'from stdin\\r\\n' | \"$0\" set " + std::string(kFolder) + " oauth2_client_secret secret",
                  qta::test::BinPath("qta-reg")});
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  // The line break that ended the input, here \r\n, is not part of the secret.
  EXPECT_EQ(Get("oauth2_client_secret", true), "from stdin");
  ProcessResult none = Reg({"set", kFolder, "oauth2_client_secret", "secret"});  // standard input is empty
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("no secret on standard input"), std::string::npos) << none.err;

  // The é of the first secret is accepted but the euro sign is not, and the message names the code
  // point that cannot be stored.
  ProcessResult wide = Reg({"set", kFolder, "oauth2_client_id", "secret", "id€"});
  EXPECT_EQ(wide.exitCode, 2);
  EXPECT_NE(wide.err.find("U+20AC"), std::string::npos) << wide.err;
}

TEST_F(QtaReg, ListShowsNameTypeAndValueInNameOrder) {
  Set("b-number", "dword", "7");
  Set("a-text", "sz", "x y");
  Set("oauth2_client_secret", "secret", "s");
  Set("c-bytes", "binary", "0a");
  ProcessResult result = Reg({"list", kFolder});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The scrambled texts are read from the hive and not written out in the test, as they depend on
  // the deployment key.
  std::string scrambled = TAPIRegistry::GetString(kFolder, "oauth2_client_secret");
  // The first secret brings the deployment key's check value with it.
  std::string check = TAPIRegistry::GetString(kFolder, "crypt-check");
  EXPECT_EQ(TCrypt::DecodeSecret(check), TCrypt::KeyCheckText);
  // The values were set in the order b, a, oauth2, c, so the sorting is the tool's. The
  // crypt-check row was not set by the test and still takes its place by name.
  EXPECT_EQ(result.out, "a-text\tsz\tx y\nb-number\tdword\t7\nc-bytes\tbinary\t0a\ncrypt-check\tsecret\t" + check +
                            "\noauth2_client_secret\tsecret\t" + scrambled + "\n");
}

TEST_F(QtaReg, ImportWritesEveryLineOrNothing) {
  std::string good = env.dir().file("good.tsv");
  // Mixes both kinds of line ending with a comment and an empty line, which are skipped. Only the
  // first three tabs of a row separate fields, so the secret in the fifth line keeps its own tab
  // and is stored as "id<TAB>with tab".
  qta::test::WriteFile(
      good,
      "# deployment values\r\n"
      "\r\n"
      "QTA_TALVORA_CONF\tendpoint_toggle\tsz\t/api/2026-07-01/resources/attendance/shifts/toggle_clock\r\n"
      "QTA_LICENSE\tid_license\tsz\tclient 42\n"
      "QTA_TALVORA_CONF\toauth2_client_id\tsecret\tid\twith tab\n"
      "QTA_TALVORA_CONF\tLeft\tdword\t-10\n");
  ProcessResult result = Reg({"import", good});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "endpoint_toggle"),
            "/api/2026-07-01/resources/attendance/shifts/toggle_clock");
  EXPECT_EQ(TAPIRegistry::GetString("QTA_LICENSE", "id_license"), "client 42");
  EXPECT_EQ(TCrypt::DecodeSecret(TAPIRegistry::GetString(kFolder, "oauth2_client_id")), "id\twith tab");
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "Left"), -10);
  // A secret row stores the deployment key's check value as qta-reg set does; a folder without one gets none.
  EXPECT_EQ(TCrypt::DecodeSecret(TAPIRegistry::GetString(kFolder, "crypt-check")), TCrypt::KeyCheckText);
  // The folder received only a plain text, so asking for the check value fails as for any missing
  // value.
  EXPECT_EQ(Reg({"get", "QTA_LICENSE", "crypt-check"}).exitCode, 1);

  struct Case {
    const char* line3;
    const char* why;
  } cases[] = {
      {"QTA_TALVORA_CONF\tx\tdword\tten", "dword"},
      {"QTA_TALVORA_CONF\tx\tsz", "FOLDER<TAB>NAME<TAB>TYPE<TAB>VALUE"},
      {"QTA_TALVORA_CONF\tx\tfloat\t1.5", "unknown type"},
      {"\tx\tsz\tv", "must not be empty"},
  };
  for (const Case& c : cases) {
    std::string bad = env.dir().file("bad.tsv");
    // The bad row stands third, after a valid row and a comment, so the expected ":3:" also shows
    // that comments are counted. Valid rows before and after it would leave NEW_FOLDER behind if
    // rows were written as they are read.
    qta::test::WriteFile(
        bad, std::string("NEW_FOLDER\tfirst\tsz\tv\n# comment\n") + c.line3 + "\nNEW_FOLDER\tlast\tsz\tv\n");
    ProcessResult failed = Reg({"import", bad});
    EXPECT_EQ(failed.exitCode, 1) << c.line3;
    EXPECT_NE(failed.err.find(bad + ":3: "), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(c.why), std::string::npos) << failed.err;
    // Listing a folder that does not exist fails, which is how the test sees that not even the
    // valid first row was stored.
    EXPECT_EQ(Reg({"list", "NEW_FOLDER"}).exitCode, 1) << "something of the bad file was written";
  }
}

TEST_F(QtaReg, BadArgumentsAndMissingValues) {
  // A wrong number of arguments or an unknown command prints the usage. A set without its VALUE
  // belongs here for sz; only a secret may be left out and read from standard input.
  const std::vector<std::vector<std::string>> usage = {
      {},       {"frobnicate"}, {"get", kFolder}, {"set", kFolder, "n", "sz"}, {"del", kFolder, "n", "extra"},
      {"list"}, {"import"},
  };
  for (const auto& args : usage) {
    ProcessResult result = Reg(args);
    EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(result.err.find("usage: qta-reg"), std::string::npos) << result.err;
  }
  // These have the right number of arguments but a value that does not fit the type: 2147483648 is
  // one more than the largest signed 32-bit number, and abc has an odd number of hex digits.
  const std::vector<std::vector<std::string>> badValues = {
      {"set", kFolder, "n", "dword", "12x"},  {"set", kFolder, "n", "dword", "2147483648"},
      {"set", kFolder, "n", "binary", "abc"}, {"set", kFolder, "n", "datetime", "yesterday"},
      {"set", kFolder, "n", "float", "1"},
  };
  for (const auto& args : badValues) {
    ProcessResult result = Reg(args);
    EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(args);
    EXPECT_FALSE(result.err.empty());
  }
  EXPECT_EQ(Reg({"list", kFolder}).exitCode, 1);  // nothing was written by the bad calls
  Set("present", "sz", "v");
  // Covers a missing value for get and del as well as a missing folder. These calls are well
  // formed, so the exit code is 1 and not 2.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get", kFolder, "absent"}, {"del", kFolder, "absent"}, {"get", "NO_SUCH_FOLDER", "x"}}) {
    ProcessResult result = Reg(args);
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(args);
    EXPECT_NE(result.err.find("no "), std::string::npos) << result.err;
  }
  ProcessResult del = Reg({"del", kFolder, "present"});
  EXPECT_EQ(del.exitCode, 0) << del.err;
  EXPECT_FALSE(TAPIRegistry(kFolder, true).ValueExists("present"));
  EXPECT_EQ(Reg({"--help"}).exitCode, 0);
}

TEST_F(QtaReg, TheDeploymentFileBesideTheProgramIsUsedWhenNoneIsNamed) {
  namespace fs = std::filesystem;
  std::string folder = env.dir().file("opt");
  fs::create_directories(folder);
  // The tool looks for the file next to its own executable, so it has to run from a copy in a
  // folder the test controls.
  fs::copy_file(qta::test::BinPath("qta-reg"), folder + "/qta-reg");
  const std::string besideKey = "abcdefghijklmnop";
  qta::test::WriteFile(folder + "/qta-deployment.ini", "[crypt]\nkey = " + besideKey + "\n");
  ProcessResult result =
      RunProcess({folder + "/qta-reg", "set", kFolder, "qta-password", "secret", "pw"}, {{"QTA_DEPLOYMENT", ""}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The text decodes with the key from the file beside the copy, not with the key of the test
  // environment, so that file must have been used.
  EXPECT_EQ(TCrypt::DecodePWDEx(TAPIRegistry::GetString(kFolder, "qta-password"), besideKey), "pw");
}

TEST_F(QtaReg, HelpNamesEveryCommand) {
  ProcessResult help = Reg({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  // Help that was asked for goes to standard output with exit code 0, while the usage text after a
  // wrong call goes to standard error.
  for (const char* command : {"qta-reg set FOLDER NAME TYPE VALUE", "qta-reg get FOLDER NAME", "qta-reg del",
                              "qta-reg list", "qta-reg import", "qta-reg keys"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST_F(QtaReg, KeysPrintsTheCatalogueWithTypeDefaultAndMeaning) {
  ProcessResult result = Reg({"keys"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream text(result.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // An ASSERT, because the next line reads the first entry.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "NAME\tTYPE\tDEFAULT\tMEANING");
  // One row per entry, every row with a meaning; rows that show each type and a default.
  EXPECT_EQ(lines.size(), keys::Catalogue().size() + 1);
  // The meaning is the last column, so a row that ends in a tab has none. The loop starts at 1 to
  // leave out the header.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_FALSE(lines[i].ends_with("\t")) << lines[i];
  // Each text is only the start of a row. Names with {n} or {T} are patterns that stand for a
  // family of names, and a minus marks a value without a default.
  for (const char* row : {"hanvon-api-port-{n}\tsz\t-\tTCP port of terminal n", "factorial-api-key-{n}\tsecret\t-\t",
                          "CB_delete_user_if_terminated_date\tdword 0/1\t1\t",
                          "{T}-timer-periodically-next\tdatetime\t-\t", "Width\tdword\t550\t"}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(row); }))
        << row;
  }
}

TEST_F(QtaReg, SetWarnsOnANameNobodyReadsAndStoresItAnyway) {
  // The two warned names are one slip away from real ones, prot for port and user for users, so
  // the names have to be matched in full and not just by how they begin.
  struct Case {
    const char* name;
    bool warned;
  } cases[] = {{"hanvon-api-port-2", false},
               {"refresh-users-timer-periodically-repetitions", false},
               {"hanvon-api-prot-2", true},
               {"refresh-user-timer-periodically-repetitions", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult result = Reg({"set", kFolder, c.name, "sz", "9922"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("is not a name the product reads") != std::string::npos, c.warned) << result.err;
    if (c.warned) {
      EXPECT_NE(result.err.find(std::string("\"") + c.name + "\""), std::string::npos) << result.err;
    }
    // The warning does not stop the call: the exit code is 0 and the value is stored under the
    // misspelt name.
    EXPECT_EQ(Get(c.name), "9922");
  }
}

// A deployment key that is not the one the secrets were stored with: --reveal fails, whether the wrong key decodes
// the secret into other text or not at all.
TEST_F(QtaReg, RevealFailsWhenTheKeyCannotReadTheSecret) {
  Set("oauth2_client_secret", "secret", "s3cret");
  EXPECT_EQ(Get("oauth2_client_secret", true), "s3cret");
  std::string other = env.dir().file("other.ini");
  // Starting from the whole deployment file and changing one entry leaves the key as the only
  // difference between the two runs.
  std::string text = qta::test::ReadFile(env.deploymentPath());
  const auto at = text.find("key = ");
  ASSERT_NE(at, std::string::npos);
  // The 22 characters are "key = " with 6 and a key of 16. The new text has the same length, so
  // the rest of the file stays as it was.
  text.replace(at, 22, "key = AbCdEfGhIjKlMnOp");
  qta::test::WriteFile(other, text);
  const ProcessResult wrong = Reg({"get", kFolder, "oauth2_client_secret", "--reveal"}, {{"QTA_DEPLOYMENT", other}});
  EXPECT_EQ(wrong.exitCode, 1);
  // Standard output must stay empty, so a script that captures it cannot take wrongly decoded text
  // for the secret.
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("is not the one the secrets of QTA_TALVORA_CONF were stored with"), std::string::npos)
      << wrong.err;
  // Without --reveal the scrambled text is shown as before.
  EXPECT_EQ(Reg({"get", kFolder, "oauth2_client_secret"}, {{"QTA_DEPLOYMENT", other}}).exitCode, 0);
}

// The copy holds every value, also those still in the write-ahead log of the running writers.
TEST_F(QtaReg, BackupCopiesTheWholeHive) {
  Set("a-text", "sz", "kept");
  const std::string copy = env.dir().file("copy.db");
  // The target already exists with other content, so the backup has to replace it and may not keep
  // its permissions either.
  qta::test::WriteFile(copy, "old");
  const ProcessResult backup = Reg({"backup", copy});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  // Only the owner may read or write the copy, since it holds the stored secrets too.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No write-ahead log beside the copy means that the one file is complete and can be moved by
  // itself.
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
  // Pointing QTA_REGISTRY at the copy makes the tool read it as its hive, which shows that it can
  // be used as one.
  const ProcessResult read = Reg({"get", kFolder, "a-text"}, {{"QTA_REGISTRY", copy}});
  EXPECT_EQ(read.out, "kept\n") << read.err;
  // A missing target folder is not created; the backup fails.
  EXPECT_EQ(Reg({"backup", env.dir().file("missing/copy.db")}).exitCode, 1);
}

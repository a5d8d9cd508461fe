/*
 * Checks how deployment settings are located, parsed and reported when absent. The QTA_DEPLOYMENT
 * variable names the file; without it, two fixed places are tried. Tests rewrite the file or
 * switch the variable between calls and expect the next call to see the change. Find answers with
 * an empty optional for a missing value, while Get raises a DeploymentError that names the file
 * and key.
 */
#include "common/Deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "common/Crypt.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using qta::test::TestEnvironment;
using qta::test::WriteFile;

namespace {

// Returns the text of a DeploymentError. Other exceptions are not caught and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DeploymentError& e) {
    return e.what();
  }
  return "(nothing raised)";
}

}  // namespace

TEST(Deployment, TheTemplateHoldsEveryDevelopmentValue) {
  TestEnvironment env;
  EXPECT_EQ(deployment::FilePath(), env.deploymentPath());
  for (const char* key : {"base_url", "user", "password"}) EXPECT_FALSE(deployment::Get("cloud", key).empty()) << key;
  EXPECT_EQ(deployment::Get("factorial", "base_url"), "https://api.factorialhr.com");
  std::string key = deployment::Get("crypt", "key");
  EXPECT_EQ(key.size(), 16u);
  // The round trip is the validity check: a key the scrambler rejects makes decoding return its
  // failure marker instead of "x".
  EXPECT_EQ(TCrypt::DecodePWDEx(TCrypt::EncodePWDEx("x", key, 0, 5), key), "x") << "not a valid scrambling key";
}

// Section and key names match in either case, spaces and a trailing carriage return are trimmed,
// and the value starts after the first "=", so a=b#c;d stays whole. The last of two equal keys
// wins, an empty value counts as missing, and keys before the first header belong to the section
// with the empty name.
TEST(Deployment, ParsesSectionsCommentsAndSpaces) {
  TestEnvironment env;
  WriteFile(env.deploymentPath(),
            "# comment\n"
            "; another comment\n"
            "top = before any section\n"
            "  [ Cloud ]  \r\n"
            "  User   =  ana maria  \r\n"
            "password = a=b#c;d\n"
            "\n"
            "[crypt]\n"
            "key = first\n"
            "key = second\n"
            "empty =\n");
  EXPECT_EQ(deployment::Get("cloud", "user"), "ana maria");
  EXPECT_EQ(deployment::Get("CLOUD", "Password"), "a=b#c;d");
  EXPECT_EQ(deployment::Get("crypt", "key"), "second");
  EXPECT_EQ(deployment::Find("crypt", "empty"), std::nullopt);
  EXPECT_EQ(deployment::Find("cloud", "top"), std::nullopt);
  EXPECT_EQ(deployment::Find("", "top"), "before any section");
}

TEST(Deployment, ErrorsNameTheFileAndTheKey) {
  TestEnvironment env;
  // One key is present but empty and the other is absent; both get the same "missing" message.
  WriteFile(env.deploymentPath(), "[crypt]\nkey =\n[cloud]\nuser = u\n");
  EXPECT_EQ(ErrorOf([] { deployment::Get("crypt", "key"); }), env.deploymentPath() + ": missing [crypt] key");
  EXPECT_EQ(ErrorOf([] { deployment::Get("cloud", "password"); }), env.deploymentPath() + ": missing [cloud] password");

  WriteFile(env.deploymentPath(), "[cloud]\nuser = u\nthis line is no setting\n");
  // The wanted key stands before the bad line, yet the lookup fails: the file has to parse as a
  // whole. Searching from position 0 with rfind makes this a "starts with" test, which pins the
  // line number 3 and leaves the rest of the wording free.
  EXPECT_EQ(ErrorOf([] { deployment::Find("cloud", "user"); }).rfind(env.deploymentPath() + ":3:", 0), 0u);

  std::string missing = env.dir().file("nowhere.ini");
  setenv("QTA_DEPLOYMENT", missing.c_str(), 1);
  EXPECT_NE(ErrorOf([] { deployment::Get("crypt", "key"); }).find(missing), std::string::npos);
}

TEST(Deployment, WithoutTheVariableTheFileIsLookedForBesideTheProgramThenInEtc) {
  TestEnvironment env;
  // The environment set the variable for its own file, so it has to go before the fallback search
  // can run.
  unsetenv("QTA_DEPLOYMENT");
  std::string beside = qta::test::BinPath("qta-deployment.ini");
  // With a file in either place FilePath would succeed and there would be no error text to
  // inspect.
  if (access(beside.c_str(), F_OK) == 0 || access("/etc/qta/qta-deployment.ini", F_OK) == 0) {
    GTEST_SKIP() << "this machine has an installed deployment file";
  }
  std::string error = ErrorOf([] { deployment::FilePath(); });
  EXPECT_NE(error.find(beside), std::string::npos) << error;
  EXPECT_NE(error.find("/etc/qta/qta-deployment.ini"), std::string::npos) << error;
}

// The README's first configuration from a build, run as written: its commands are taken from between the
// README's markers, only the site's values of its first lines set to the simulators', and it must end with the
// punch made at the terminal delivered to factorial-sim.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace qta::test {
namespace {

// The lines between "<!-- NAME: begin -->" and "<!-- NAME: end -->", without their four-space indentation.
std::string Block(const std::string& text, const std::string& name) {
  const std::string begin = "<!-- " + name + ": begin -->\n", end = "<!-- " + name + ": end -->";
  const size_t from = text.find(begin), to = text.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  std::istringstream lines(text.substr(from + begin.size(), to - from - begin.size()));
  std::string block, line;
  while (std::getline(lines, line)) block += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
  return block;
}

// The block with each "NAME=value   # comment" line of the given names set to the test's value; every name
// must have its line.
std::string WithValues(std::string block, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::regex line("(^|\n)" + name + "=[^\n]*");
    EXPECT_TRUE(std::regex_search(block, line)) << name << " is not set in the recipe";
    block = std::regex_replace(block, line, "$1" + name + "='" + value + "'", std::regex_constants::format_first_only);
  }
  return block;
}

TEST(ReadmeRecipeTest, TheBuildsFirstConfigurationEndsWithAPunchInFactorial) {
  const std::string recipe = Block(ReadFile(SourcePath("README.md")), "first-configuration-build");
  ASSERT_THAT(recipe, ::testing::HasSubstr("run refresh-punch"));

  TestEnvironment env;
  Simulator cloud("cloud-sim", {"--user", "site-7", "--password", "site-7-password"});
  Simulator factorial("factorial-sim", {"--employees", "3", "--api-key", "site-7-api-key"});
  // Employee 2 punched without a work code an hour ago.
  const std::string terminalState = env.dir().file("terminal.json");
  WriteFile(terminalState, R"({"records":[{"time":")" + LocalTimeText("%Y-%m-%d %H:%M:%S", -3600) +
                               R"(","id":"2","name":"Bob","workcode":"0"}]})");
  Simulator terminal("faceid-sim", {"--state", terminalState});

  const std::string bin = BinPath("");
  const std::string script = WithValues(recipe, {{"BUILD", bin.substr(0, bin.rfind("/bin"))},
                                                 {"PROGRAMS", env.dir().file("opt-qta")},
                                                 {"DEPLOYMENT", env.deploymentPath()},
                                                 {"CLOUD_URL", cloud.url()},
                                                 {"CLOUD_USER", "site-7"},
                                                 {"CLOUD_PASSWORD", "site-7-password"},
                                                 {"CLIENT_ID", "SITE-7"},
                                                 {"FACTORIAL_URL", factorial.url()},
                                                 {"FACTORIAL_API_KEY", "site-7-api-key"},
                                                 {"TERMINAL", "localhost"},  // a host name, not an address
                                                 {"TERMINAL_PORT", std::to_string(terminal.port())}});
  const std::string file = env.dir().file("recipe.sh");
  WriteFile(file, "set -euo pipefail\ncd \"$1\"\n" + script);
  const ProcessResult run = RunProcess({"/bin/bash", file, SourcePath("")});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, ::testing::HasSubstr("all is well\n"));

  httplib::Client client("127.0.0.1", factorial.port());
  const auto requests = client.Get("/__sim/requests");
  ASSERT_TRUE(requests);
  std::set<std::string> clocked;
  for (const auto& call : nlohmann::json::parse(requests->body))
    if (call["path"].get<std::string>().find("/attendance/shifts/") != std::string::npos)
      clocked.insert(call["path"].get<std::string>() + " " + call["body"].dump());
  ASSERT_EQ(clocked.size(), 1u) << requests->body;
  EXPECT_THAT(*clocked.begin(),
              ::testing::AllOf(::testing::HasSubstr("toggle_clock"), ::testing::HasSubstr("\\\"employee_id\\\":2")));
}

}  // namespace
}  // namespace qta::test

// qta-sc as administrators use it: the Windows parameter text their scripts hold, query output and boot.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace qta {
namespace {

using test::BinPath;
using test::RunProcess;
using test::TestEnvironment;
using test::WaitFor;

// Prefixes the program's path to the arguments, so a test lists just what is typed after the
// program name. An empty list runs qta-sc with no arguments at all.
test::ProcessResult Sc(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinPath("qta-sc")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A program that writes a marker file when started, then sleeps until killed.
std::string Sleeper(const TestEnvironment& env, const std::string& marker) {
  std::string path = env.dir().file(marker + ".sh");
  // Echoing "$@" lets a test see which arguments the service was started with. The exec replaces
  // the shell with sleep, so the started process id is the one to kill and no child outlives it.
  test::WriteFile(path, "#!/bin/sh\necho \"$@\" > \"" + env.dir().file(marker) + "\"\nexec sleep 60\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(QtaScTest, HelpNamesEveryCommand) {
  const auto help = Sc({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  for (const char* command : {"create NAME binPath=", "delete NAME", "start NAME", "stop NAME", "pause NAME",
                              "continue NAME", "query NAME", "boot", "REASON"})
    EXPECT_TRUE(Contains(help.out, command)) << command;
}

TEST(QtaScTest, CreateAcceptsBothSpellingsOfTheParameterText) {
  TestEnvironment env;
  const auto spaced = Sc({"create", "A", "binPath=", "/opt/a prog", "start=", "demand", "DisplayName=", "The A"});
  ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
  // The command and parameter names are in another letter case here, and each value is joined to
  // its name. A must already exist in this order of calls, since B names it as a dependency.
  const auto joined = Sc({"CREATE", "B", "BINPATH=/opt/b", "start=auto", "displayname=The B", "depend=A"});
  ASSERT_EQ(joined.exitCode, 0) << joined.err;
  // The path holds a space, so it is stored within quotes. The start words are stored as numbers:
  // demand becomes 3 and auto becomes 2.
  EXPECT_EQ(RunProcess({BinPath("qta-reg"), "get", "A", "ImagePath"}).out, "\"/opt/a prog\"\n");
  EXPECT_EQ(RunProcess({BinPath("qta-reg"), "get", "A", "Start"}).out, "3\n");
  EXPECT_EQ(RunProcess({BinPath("qta-reg"), "get", "B", "DisplayName"}).out, "The B\n");
  EXPECT_EQ(RunProcess({BinPath("qta-reg"), "get", "B", "Start"}).out, "2\n");

  // "a" differs from the existing "A" in letter case alone, so it counts as a duplicate and fails
  // with 1073, the Windows code for a service that already exists.
  const auto again = Sc({"create", "a", "binPath=", "/x"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(Contains(again.err, "1073")) << again.err;
  // Wrong usage exits with 2, while a well-formed command that fails exits with 1. Scripts can
  // tell the two apart.
  for (const auto& bad : std::vector<std::vector<std::string>>{{"create", "C"},
                                                               {"create", "C", "binPath="},
                                                               {"create", "C", "binPath=/x", "start=sometimes"},
                                                               {"create", "C", "colour=red", "binPath=/x"},
                                                               {"frobnicate", "A"},
                                                               {}})
    EXPECT_EQ(Sc(bad).exitCode, 2) << (bad.empty() ? "" : bad[0]);
  // Two of the bad commands held a usable binPath, yet nothing was stored: parameters are checked
  // before the service is written.
  EXPECT_EQ(RunProcess({BinPath("qta-reg"), "get", "C", "ImagePath"}).out, "");

  EXPECT_EQ(Sc({"delete", "A"}).exitCode, 0);
  const auto gone = Sc({"query", "A"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_TRUE(Contains(gone.err, "1060")) << gone.err;
}

TEST(QtaScTest, QueryStartStopOfAProgramThatNeverReports) {
  TestEnvironment env;
  ASSERT_EQ(Sc({"create", "S", "binPath=", Sleeper(env, "s")}).exitCode, 0);
  EXPECT_TRUE(Contains(Sc({"query", "S"}).out, "STATE              : 1  STOPPED"));
  const auto start = Sc({"start", "S"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_TRUE(Contains(start.out, "STATE              : 2  START_PENDING"));
  // The script runs on its own after start has returned, so its marker has to be awaited.
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(env.dir().file("s")) == "--scm-start\n"; }));
  // It never opened its control socket: stop cannot reach it.
  EXPECT_EQ(Sc({"stop", "S"}).exitCode, 1);
  EXPECT_EQ(Sc({"pause", "S"}).exitCode, 1);
  const std::string out = Sc({"query", "S"}).out;
  const auto pidAt = out.find("PID                : ");
  // Without this stop, npos + 21 would wrap round to 20 and a number would be parsed from the
  // wrong place.
  ASSERT_NE(pidAt, std::string::npos);
  // The label is 21 characters long: "PID", 16 spaces, a colon and a space. stoi then stops at the
  // first character that is not a digit.
  const int pid = std::stoi(out.substr(pidAt + 21));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(WaitFor([] { return Contains(Sc({"query", "S"}).out, "1  STOPPED"); }));
}

TEST(QtaScTest, BootStartsOnlyAutomaticServices) {
  TestEnvironment env;
  ASSERT_EQ(Sc({"create", "Auto1", "binPath=", Sleeper(env, "auto1"), "start=", "auto"}).exitCode, 0);
  ASSERT_EQ(Sc({"create", "Manual", "binPath=", Sleeper(env, "manual"), "start=", "demand"}).exitCode, 0);
  ASSERT_EQ(Sc({"create", "Off", "binPath=", Sleeper(env, "off"), "start=", "disabled"}).exitCode, 0);
  ASSERT_EQ(Sc({"create", "Broken", "binPath=", env.dir().file("missing"), "start=", "auto"}).exitCode, 0);
  const auto boot = Sc({"boot"});
  EXPECT_EQ(boot.exitCode, 1);  // Broken could not start; the others went on
  EXPECT_TRUE(Contains(boot.err, "Broken"));
  EXPECT_TRUE(Contains(boot.out, "Auto1: started"));
  // Waiting for this marker first gives the boot run time to take effect before the two markers
  // below are expected to be missing.
  ASSERT_TRUE(WaitFor([&] { return !test::ReadFile(env.dir().file("auto1")).empty(); }));
  EXPECT_TRUE(test::ReadFile(env.dir().file("manual")).empty());
  EXPECT_TRUE(test::ReadFile(env.dir().file("off")).empty());
  EXPECT_TRUE(Contains(Sc({"query", "Manual"}).out, "1  STOPPED"));
  const std::string out = Sc({"query", "Auto1"}).out;
  const int pid = std::stoi(out.substr(out.find("PID                : ") + 21));
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace qta

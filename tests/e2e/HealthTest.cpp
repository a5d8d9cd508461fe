// What the tools tell an administrator about a failing site, against the real service and simulators: the exit
// status of a run, the journal's priorities, bounded replies in the log, and the read-only commands for a user
// who may not read the settings store.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

void Fail(PunchWorld& world, int status, const std::string& body, const Json& headers = Json::object()) {
  PostJson(world.factorial().url(), "/__sim/fail",
           Json{{"count", 1}, {"status", status}, {"body", body}, {"path", ShiftsPath}, {"headers", headers}});
}

struct RunCase {
  const char* name;
  void (*arrange)(PunchWorld& world);
  int exitCode;
  const char* reason;  // on standard error; "" when the run went well
};

const RunCase RunCases[] = {
    {"all went well", [](PunchWorld&) {}, 0, ""},
    {"a terminal could not be read", [](PunchWorld& w) { w.Set("hanvon-api-port-1", "sz", "1"); }, 1,
     "terminal 1 (127.0.0.1:1) could not be read"},
    {"a punch was refused", [](PunchWorld& w) { Fail(w, 400, "{\"error\":\"no\"}"); }, 1,
     "a punch was refused: [User Id. 3]"},
    {"Factorial could not be reached", [](PunchWorld& w) { w.Set("factorial-api-url-1", "sz", "http://127.0.0.1:1"); },
     1, "Factorial could not be reached"},
    // Factorial answered as it may: the queue waits, and nothing is wrong with the site.
    {"Factorial asked to wait",
     [](PunchWorld& w) {
       Fail(w, 429, "{}", Json{{"Retry-After", "120"}});
     },
     0, ""},
};

TEST(HealthTest, RunExitsNonZeroForEveryFailureOfThePunchRunAndZeroOtherwise) {
  for (const RunCase& c : RunCases) {
    SCOPED_TRACE(c.name);
    PunchWorld world;
    world.terminal(1).Punch(At("08:00:00"), "3", "1");
    c.arrange(world);
    const ProcessResult run = world.RunPunch();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (*c.reason != '\0') EXPECT_THAT(run.err, HasSubstr(c.reason));
    else EXPECT_EQ(run.err, "");
  }
}

TEST(HealthTest, AUsersRunInWhichEmployeesFailExitsNonZero) {
  PunchWorld world;
  // No identity type for new users: every employee fails.
  const ProcessResult failing = world.box().Run("refresh-users");
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_THAT(failing.err, HasSubstr("an employee failed: "));
  world.Set("CBX_identity_type_for_new_user", "dword", "1");
  const ProcessResult good = world.box().Run("refresh-users");
  EXPECT_EQ(good.exitCode, 0) << good.err;
}

// "device:inode" of the file, as systemd names the stream it gives a service.
std::string StreamId(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A run with standard error on a file named as the journal's stream; returns what reached it.
std::string RunIntoJournal(PunchWorld& world, const std::string& task) {
  const std::string journal = world.box().env().dir().file("journal-" + task);
  WriteFile(journal, "");
  RunProcess({"/bin/sh", "-c", "exec \"$0\" run \"$1\" 2>>\"$2\"", world.box().program(), task, journal},
             {{"JOURNAL_STREAM", StreamId(journal)}});
  return ReadFile(journal);
}

TEST(HealthTest, FailureLinesReachTheJournalAtErrorPriorityWhateverTheirWords) {
  PunchWorld world;
  const std::string users = RunIntoJournal(world, "refresh-users");
  EXPECT_THAT(users, HasSubstr("<3>ERR: "));
  EXPECT_THAT(users, HasSubstr("<6>START refresh-users"));

  world.terminal(1).Punch(At("08:00:00"), "3", "9");  // code 9 has no meaning
  world.terminal(1).Punch(At("08:05:00"), "4", "1");
  Fail(world, 400, "{\"error\":\"no\"}");
  const std::string punch = RunIntoJournal(world, "refresh-punch");
  // One line each, at err, whether nothing was sent or Factorial refused.
  const std::string unmapped = "[User Id. 3] - " + At("08:00:00") + " - work code 9 has no meaning";
  EXPECT_THAT(punch, HasSubstr("<3>ERROR apiFACTORIAL: " + unmapped));
  EXPECT_EQ(punch.find(unmapped), punch.rfind(unmapped, punch.find("\nQTA_TALVORA: "))) << punch;
  EXPECT_THAT(punch, HasSubstr("<3>ERROR apiFACTORIAL: [User Id. 4]"));

  // Asked to wait: a warning, not a failure.
  world.terminal(1).Punch(At("08:10:00"), "5", "1");
  Fail(world, 503, "{}", Json{{"Retry-After", "60"}});
  EXPECT_THAT(RunIntoJournal(world, "refresh-punch"), HasSubstr("<4>BBDD to Factorial - PostFitxatge -> stopped"));
}

TEST(HealthTest, ARefusalNamesItsStatusAndALongOrDeepReplyIsCutInTheLogAndTheReport) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "3", "1");
  PostJson(world.factorial().url(), "/__sim/fail",
           Json{{"count", 1},
                {"status", 400},
                {"body", std::string(50000, '[') + std::string(50000, ']')},
                {"path", ShiftsPath}});
  world.RunPunch();
  world.terminal(1).Punch(At("08:05:00"), "4", "1");
  Fail(world, 400, "{\"error\":\"" + std::string(100000, 'x') + "\"}");
  world.RunPunch();
  world.terminal(1).Punch(At("08:10:00"), "5", "1");
  Fail(world, 500, "<html>down</html>");
  world.RunPunch();

  const std::vector<std::string> refused = world.LogLines("ERROR apiFACTORIAL: ");
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_THAT(refused[0],
              HasSubstr("HTTPProtocolError = (JSON nested deeper than 256 levels, 100000 bytes) (HTTP 400)"));
  EXPECT_THAT(refused[1],
              AllOf(HasSubstr("HTTPProtocolError = {\"error\":\"xxx"), HasSubstr("... (100012 bytes) (HTTP 400)")));
  EXPECT_THAT(refused[2], HasSubstr("HTTPProtocolError = (not JSON) <html>down</html> (HTTP 500)"));
  for (const std::string& line : refused) EXPECT_LT(line.size(), 5000u);
  for (const StoredPunch& punch : world.Refused()) EXPECT_LT(punch.result.size(), 5000u);
}

// The command as a user without access to the settings store, as a monitoring agent runs it.
ProcessResult AsNobody(PunchWorld& world, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   world.box().program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

TEST(HealthTest, ReadOnlyCommandsOfAUserWhoMayNotReadTheStoreNameTheProblem) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "3", "1");
  Fail(world, 400, "{\"error\":\"no\"}");
  world.RunPunch();
  // The program is reachable by the other user; the store (0600, root's) is not.
  ASSERT_EQ(::chmod(world.box().env().dir().path().c_str(), 0711), 0);

  const ProcessResult json = AsNobody(world, {"status", "--json"});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  const Json status = Json::parse(json.out);
  EXPECT_EQ(status["service"]["installed"], nullptr);
  EXPECT_EQ(status["punches"]["queued"], nullptr);
  EXPECT_EQ(status["punches"]["refused"], nullptr);
  EXPECT_EQ(status["tasks"], nullptr);
  EXPECT_THAT(status["problems"].dump(), HasSubstr("cannot be read"));

  const ProcessResult text = AsNobody(world, {"status"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_THAT(text.out,
              AllOf(HasSubstr("unknown"), Not(HasSubstr("not installed")), Not(HasSubstr("Queued punches: 0"))));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"refused", "list"}, std::vector<std::string>{"refused", "list", "--json"},
        std::vector<std::string>{"refused", "requeue", "--all"}}) {
    const ProcessResult refused = AsNobody(world, args);
    EXPECT_EQ(refused.exitCode, 1) << args.back() << ": " << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("cannot be read")) << args.back();
  }
  EXPECT_EQ(world.Refused().size(), 1u);
}

TEST(HealthTest, RefetchReadsATerminalAgainFromADateWithoutDoublingAnything) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "3", "1");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  // Behind the next read's start (and its overlap), as after a terminal clock set right.
  world.terminal(1).Punch(At("03:00:00"), "4", "1");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  ASSERT_EQ(world.Calls().size(), 1u);

  const ProcessResult refetch = RunProcess({world.box().program(), "refetch", "1", "--since", Yesterday()});
  EXPECT_EQ(refetch.exitCode, 0) << refetch.err;
  EXPECT_THAT(refetch.out, HasSubstr("Terminal 1 (127.0.0.1:" + std::to_string(world.terminal(1).port()) +
                                     ") is read again from " + Yesterday() + " 00:00:00"));
  EXPECT_EQ(world.LogLines("refetch: Terminal 1").size(), 1u);
  const Json status = Json::parse(RunProcess({world.box().program(), "status", "--json"}).out);
  EXPECT_EQ(status["terminals"][0]["start_time"], Yesterday() + " 00:00:00");
  EXPECT_EQ(status["terminals"][0]["start_time_stored_by_service"], false);

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Calls(), ::testing::ElementsAre(FactorialCall{"clock_in", Body("08:00:00", 3)},
                                                    FactorialCall{"clock_in", Body("03:00:00", 4)}));

  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"refetch", "2", "--since", Yesterday()}, {"refetch", "x", "--since", Yesterday()}}) {
    EXPECT_EQ(world.Admin(wrong).exitCode, 1) << wrong[1];
  }
  EXPECT_EQ(RunProcess({world.box().program(), "refetch", "1"}).exitCode, 2);
}

}  // namespace
}  // namespace qta::test

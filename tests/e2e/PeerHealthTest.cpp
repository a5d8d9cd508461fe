// The health of the terminals and of Factorial as status shows it, and the alert mails of a peer that stays
// down, against the real service and simulators.

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One look at the service's health in both output forms. The exit code belongs to the JSON run;
// the plain run gives only its text.
struct Status {
  int exitCode = 0;
  Json json;
  std::string text;
};

// Starts the program twice, one after the other, so the two forms agree only while nothing changes
// the store in between. Output that is not JSON makes the parse throw, which fails the test.
Status ReadStatus(PunchWorld& world) {
  const ProcessResult json = RunProcess({world.box().program(), "status", "--json"});
  EXPECT_EQ(json.err, "");
  Status status{json.exitCode, Json::parse(json.out), RunProcess({world.box().program(), "status"}).out};
  return status;
}

// Returns a reference into the document passed in, so that document must outlive the result. A
// missing task throws instead of returning null, so a misspelt name cannot pass for a task without
// a result.
const Json& Task(const Json& status, const std::string& name) {
  for (const Json& task : status["tasks"])
    if (task["name"] == name) return task;
  throw std::runtime_error("no task " + name + " in " + status.dump());
}

// A good read clears the traces of earlier failures: the error must be null, not an empty string,
// and the count back at 0.
void ExpectGoodRead(const Json& terminal) {
  EXPECT_TRUE(terminal["last_read_at"].is_string()) << terminal;
  EXPECT_EQ(terminal["last_read_ok"], true) << terminal;
  EXPECT_EQ(terminal["last_error"], nullptr) << terminal;
  EXPECT_EQ(terminal["consecutive_failures"], 0) << terminal;
}

TEST(PeerHealthTest, StatusShowsEachTerminalsLastReadAndTheTasksLastResult) {
  PunchWorld world(2);
  // Kept before the setting is overwritten, because the recovery step needs the simulator's real
  // port again.
  const std::string goodPort = std::to_string(world.terminal(2).port());
  world.terminal(1).Punch(At("08:00:00"), "3", "1");
  // Nothing tried yet: unknown, not a plausible "ok".
  const Json before = ReadStatus(world).json;
  EXPECT_EQ(before["terminals"][0]["last_read_ok"], nullptr);
  EXPECT_EQ(before["factorial"]["last_call_ok"], nullptr);
  EXPECT_EQ(Task(before, "refresh-punch")["last_result"], nullptr);

  // Only terminal 2 is pointed at a port where nothing is expected to listen; terminal 1 stays
  // readable, which shows that health is kept per terminal.
  world.Set("hanvon-api-port-2", "sz", "1");
  // Two runs, so that the count must add up across separate processes. Each exits with 1 although
  // terminal 1 was read.
  for (int run = 1; run <= 2; ++run) ASSERT_EQ(world.RunPunch().exitCode, 1);
  const Status failing = ReadStatus(world);
  // Status reports a failing peer but still exits with 0 itself.
  EXPECT_EQ(failing.exitCode, 0);
  ExpectGoodRead(failing.json["terminals"][0]);
  const Json& down = failing.json["terminals"][1];
  EXPECT_TRUE(down["last_read_at"].is_string()) << down;
  EXPECT_EQ(down["last_read_ok"], false);
  EXPECT_TRUE(down["last_error"].is_string() && !down["last_error"].get<std::string>().empty()) << down;
  EXPECT_EQ(down["consecutive_failures"], 2);
  const Json& punchTask = Task(failing.json, "refresh-punch");
  EXPECT_EQ(punchTask["last_result"], "failed");
  EXPECT_THAT(punchTask["last_error"].get<std::string>(), HasSubstr("terminal 2 (127.0.0.1:1) could not be read"));
  EXPECT_EQ(Task(failing.json, "refresh-users")["last_result"], nullptr);
  // One dead terminal does not hold back the punch of the other, so Factorial was called and its
  // own health stays good.
  EXPECT_EQ(failing.json["factorial"]["last_call_ok"], true);
  EXPECT_EQ(failing.json["factorial"]["consecutive_failures"], 0);
  EXPECT_THAT(failing.text, AllOf(HasSubstr("Terminal 2 127.0.0.1:1: "), HasSubstr("\n  last read "),
                                  HasSubstr(", failed (2 runs in a row): "), HasSubstr("(failed: terminal 2"),
                                  HasSubstr("Factorial: last call ")));

  world.Set("hanvon-api-port-2", "sz", goodPort);
  // A single good run takes the count from 2 straight to 0.
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  const Status recovered = ReadStatus(world);
  ExpectGoodRead(recovered.json["terminals"][0]);
  ExpectGoodRead(recovered.json["terminals"][1]);
  EXPECT_EQ(Task(recovered.json, "refresh-punch")["last_result"], "ok");
  EXPECT_EQ(Task(recovered.json, "refresh-punch")["last_error"], nullptr);
  EXPECT_THAT(recovered.text, HasSubstr("refresh-punch (Refresh punch): last run "));
  EXPECT_THAT(recovered.text, HasSubstr(" (ok), next run "));

  ASSERT_EQ(world.box().Run("refresh-users").exitCode, 1);  // no identity type: every employee fails
  // A copy, not a reference: the status returned here is a temporary that is gone at the end of
  // the statement.
  const Json users = Task(ReadStatus(world).json, "refresh-users");
  EXPECT_EQ(users["last_result"], "failed");
  EXPECT_THAT(users["last_error"].get<std::string>(), HasSubstr("an employee failed"));
}

TEST(PeerHealthTest, AStoreFromBeforeHealthWasKeptShowsItAsUnknown) {
  PunchWorld world;
  // A good run first, so the nulls below come from the dropped table and not from a service that
  // never ran.
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(world.DatabasePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "drop table salut;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const Status status = ReadStatus(world);
  EXPECT_EQ(status.exitCode, 0) << status.json;
  EXPECT_EQ(status.json["terminals"][0]["last_read_at"], nullptr);
  // Null rather than 0, since 0 would claim that no run had failed.
  EXPECT_EQ(status.json["terminals"][0]["consecutive_failures"], nullptr);
  EXPECT_EQ(status.json["factorial"]["last_call_at"], nullptr);
  EXPECT_THAT(status.text, HasSubstr("last read: not known yet"));
}

// The alert mails at cloud-sim, in order.
std::vector<std::string> AlertSubjects(PunchWorld& world) {
  // The mailbox is read whole each time, so the sizes the tests compare are totals since the world
  // began.
  std::vector<std::string> subjects;
  for (const Json& mail : world.Mailbox()) {
    EXPECT_EQ(mail["to"], "ops@example.com") << mail;
    subjects.push_back(mail["subject"]);
  }
  return subjects;
}

// Plain function pointers suffice because the lambdas capture nothing; the world they act on is
// passed in.
struct AlertCase {
  const char* name;
  void (*breakIt)(PunchWorld& world);
  void (*repair)(PunchWorld& world);
  const char* peer;  // the start of the peer's name in the subjects
};

// Each repair puts back the address the world was set up with. The peer texts stop before the
// port, as it differs between the broken and the repaired address and both mails must match.
const AlertCase AlertCases[] = {
    {"terminal unreachable", [](PunchWorld& w) { w.Set("hanvon-api-port-1", "sz", "1"); },
     [](PunchWorld& w) { w.Set("hanvon-api-port-1", "sz", std::to_string(w.terminal(1).port())); },
     "Terminal 1 (127.0.0.1:"},
    {"Factorial unreachable", [](PunchWorld& w) { w.Set("factorial-api-url-1", "sz", "http://127.0.0.1:1"); },
     [](PunchWorld& w) { w.Set("factorial-api-url-1", "sz", w.factorial().url()); }, "Factorial (http://127.0.0.1:"},
};

TEST(PeerHealthTest, APeerDownForThreeRunsSendsOneMailAndOneMoreWhenItIsBack) {
  for (const AlertCase& c : AlertCases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so failure counts and mailbox start empty.
    PunchWorld world;
    world.Set("CB_send_email_on_connection_lost", "dword", "1");
    world.Set("E_send_email_on_connection_lost", "sz", "ops@example.com");
    world.terminal(1).Punch(At("08:00:00"), "3", "1");  // stays queued while Factorial is not reached
    c.breakIt(world);
    // Runs 1 and 2 stay below the threshold of three, which this test does not set itself.
    for (int run = 1; run <= 2; ++run) {
      ASSERT_EQ(world.RunPunch().exitCode, 1);
      EXPECT_THAT(AlertSubjects(world), IsEmpty()) << "run " << run;
    }
    ASSERT_EQ(world.RunPunch().exitCode, 1);
    std::vector<std::string> subjects = AlertSubjects(world);
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_THAT(subjects[0],
                AllOf(HasSubstr("Biostar 2 to Factorial - " + std::string(c.peer)), HasSubstr(" not reached")));
    EXPECT_THAT(world.Mailbox()[0]["body"].get<std::string>(), HasSubstr("3 punch runs in a row failed"));
    // Still down: no mail per run.
    ASSERT_EQ(world.RunPunch().exitCode, 1);
    EXPECT_EQ(AlertSubjects(world).size(), 1u);

    c.repair(world);
    ASSERT_EQ(world.RunPunch().exitCode, 0);
    subjects = AlertSubjects(world);
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_THAT(subjects[1], AllOf(HasSubstr(c.peer), HasSubstr(" reached again")));
    // Exactly one call: the punch survived four failed runs and was delivered once, neither lost
    // nor repeated.
    EXPECT_THAT(world.Calls(), ::testing::ElementsAre(FactorialCall{"clock_in", Body("08:00:00", 3)}));
    // A second good run must not announce the recovery again.
    ASSERT_EQ(world.RunPunch().exitCode, 0);
    EXPECT_EQ(AlertSubjects(world).size(), 2u);
  }
}

TEST(PeerHealthTest, NoAlertMailWhileTheOptionIsOffAndTheThresholdIsTheSettingsOwn) {
  PunchWorld world;
  world.Set("E_send_email_on_connection_lost", "sz", "ops@example.com");
  world.Set("hanvon-api-port-1", "sz", "1");
  // As many failures as brought a mail in the test above; here the address is set but the option
  // is not.
  for (int run = 1; run <= 3; ++run) ASSERT_EQ(world.RunPunch().exitCode, 1);
  EXPECT_THAT(world.Mailbox(), IsEmpty());

  // Ticked now, with a threshold already passed: the mail goes out at the next run, once.
  world.Set("CB_send_email_on_connection_lost", "dword", "1");
  // The count goes on from 3 instead of restarting: the next run makes 4, still below 5, and the
  // one after makes 5 and sends the mail.
  world.Set("SE_connection_lost_after_runs", "dword", "5");
  ASSERT_EQ(world.RunPunch().exitCode, 1);
  EXPECT_THAT(world.Mailbox(), IsEmpty());
  ASSERT_EQ(world.RunPunch().exitCode, 1);
  EXPECT_EQ(world.Mailbox().size(), 1u);
  // The 5 includes the three runs made while the option was off.
  EXPECT_THAT(world.Mailbox()[0]["body"].get<std::string>(), HasSubstr("5 punch runs in a row failed"));
}

}  // namespace
}  // namespace qta::test

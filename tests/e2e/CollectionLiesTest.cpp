// Collection when the store, a clock or a terminal lies, through the real service and simulators: a store that
// lost its memory, a service clock far ahead (the service runs under libfaketime), a terminal that answers
// outside the asked span, a terminal cleared after each read, and a terminal slow in proportion to its backlog.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The environment that runs the service with its clock moved by days ahead of this process's clock; its steady
// clock stays true so that its waits do not change. When this process runs under a moved clock itself ("+Ns",
// as scripts/test-at-hours runs the tests), the service's move is added to it.
std::map<std::string, std::string> ClockMovedBy(int days) {
  long seconds = days * 86400L;
  if (const char* outer = std::getenv("FAKETIME"); outer && (outer[0] == '+' || outer[0] == '-'))
    seconds += std::strtol(outer, nullptr, 10);
  return {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"},
          {"FAKETIME", (seconds < 0 ? "" : "+") + std::to_string(seconds) + "s"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
}

// A moment in the terminal's form, in the process zone (the world's, once a PunchWorld exists).
std::string LocalTime(std::time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string Clock(int minute) {
  char text[32];  // room for any int, as the format checker asks
  std::snprintf(text, sizeof text, "%02d:%02d:00", 10 + minute / 60, minute % 60);
  return text;
}

// Twenty punches of yesterday between 10:00 and 10:19: all within the overlap of the start time they leave.
void TwentyPunches(PunchWorld& world) {
  for (int k = 0; k < 20; ++k) world.terminal(1).Punch(At(Clock(k)), std::to_string(1 + k % 10), "0");
}

void StoreSql(PunchWorld& world, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(world.DatabasePath().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

size_t CallsFor(PunchWorld& world, const std::string& bodyPart) {
  size_t found = 0;
  for (const FactorialCall& call : world.Calls())
    if (call.body.find(bodyPart) != std::string::npos) ++found;
  return found;
}

// The store loses its memory of collected punches in two ways; the two runs after it read on from the start time
// without reading again before it.
TEST(CollectionLiesTest, AStoreWithoutItsMemoryNeverReadsBackIntoPunchesItDidNotSee) {
  const std::map<std::string, std::function<void(PunchWorld&)>> losses = {
      {"deleted",
       [](PunchWorld& world) {
         for (const char* tail : {"", "-wal", "-shm"}) unlink((world.DatabasePath() + tail).c_str());
       }},
      {"made by the previous version", [](PunchWorld& world) {
         StoreSql(world, "DROP TABLE fitxatges_llegits; DROP TABLE lectures; DROP TABLE IF EXISTS memoria_completa;");
       }}};
  for (const auto& [name, lose] : losses) {
    SCOPED_TRACE(name);
    PunchWorld world;
    TwentyPunches(world);
    ASSERT_EQ(world.RunPunch().exitCode, 0);
    ASSERT_THAT(world.Calls(), SizeIs(20));

    lose(world);
    world.terminal(1).Punch(At("11:00:00"), "1", "0");
    ASSERT_EQ(world.RunPunch().exitCode, 0);
    ASSERT_EQ(world.RunPunch().exitCode, 0);

    EXPECT_THAT(world.Calls(), SizeIs(21));
    EXPECT_EQ(CallsFor(world, T("11:00:00")), 1u);
    EXPECT_THAT(world.Queued(), IsEmpty());
    EXPECT_THAT(world.Refused(), IsEmpty());
  }
}

TEST(CollectionLiesTest, ARunWithTheClockAMonthAheadForgetsNothingTheNextReadsAskForAgain) {
  PunchWorld world;
  TwentyPunches(world);
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  ASSERT_EQ(world.box().Run("refresh-punch", ClockMovedBy(30)).exitCode, 0);
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), SizeIs(20));
  EXPECT_THAT(world.Queued(), IsEmpty());
  // The month-ahead run did not move the start time past what the terminal holds.
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), At("10:19:03"));
}

TEST(CollectionLiesTest, AStartTimeInTheFutureIsNamedAndStillReadsTheNewPunches) {
  PunchWorld world;
  const std::time_t now = std::time(nullptr);
  // The terminal's clock was a day ahead too (set by the service while its clock was): its punch is of tomorrow.
  const std::string tomorrow = LocalTime(now + 86400 - 3600);
  world.terminal(1).Punch(tomorrow, "1", "0");
  ASSERT_EQ(world.box().Run("refresh-punch", ClockMovedBy(1)).exitCode, 0);
  ASSERT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), LocalTime(now + 86400 - 3600 + 1));

  const ProcessResult status = world.Admin({"status"});
  EXPECT_THAT(status.out, HasSubstr("next read from " + LocalTime(now + 86400 - 3600 + 1) +
                                    " (stored by the service), which is in the future"));
  const ProcessResult check = world.Admin({"check"});
  EXPECT_THAT(check.out, HasSubstr("1_ultim_llegit: \"" + LocalTime(now + 86400 - 3600 + 1) + "\" is in the future"));

  // Both clocks are right again: the punches made now are read, the one of tomorrow is not delivered again. (A
  // punch stamped earlier may fall before the first read's start, the world's midnight when run just after it.)
  world.terminal(1).Punch(LocalTime(now), "2", "0");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Calls(), SizeIs(2));
  EXPECT_EQ(CallsFor(world, "\"employee_id\":2,"), 1u);
  EXPECT_THAT(world.LogLines("is in the future (a clock was ahead): read from"), SizeIs(1));
  // The start time is set right: no later than the read's end.
  EXPECT_LE(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), LocalTime(std::time(nullptr) + 1));
  EXPECT_THAT(world.Admin({"status"}).out, ::testing::Not(HasSubstr("in the future")));
}

TEST(CollectionLiesTest, AWaitFactorialAskedForWhileTheClockWasAMonthAheadIsVoid) {
  PunchWorld world;
  world.terminal(1).Punch(At("10:00:00"), "1", "0");
  // The month-ahead run reads yesterday too (its own yesterday is a month on).
  world.Set("1_ultim_llegit", "sz", At("00:00:00"));
  PostJson(world.factorial().url(), "/__sim/fail",
           Json{{"count", 1},
                {"status", 503},
                {"body", "{\"error\":\"later\"}"},
                {"path", ShiftsPath},
                {"headers", {{"Retry-After", "600"}}}});
  ASSERT_EQ(world.box().Run("refresh-punch", ClockMovedBy(30)).exitCode, 0);
  ASSERT_THAT(world.Queued(), SizeIs(1));

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.LogLines("is more than a day ahead (a clock was ahead): ignored"), SizeIs(1));
  EXPECT_THAT(world.LogLines("PostFitxatge -> #ok=1 / #errors=0"), SizeIs(1));
}

TEST(CollectionLiesTest, RecordsATerminalAnswersOutsideTheAskedSpanAreNeverQueued) {
  PunchWorld world(1, {{"--ignore-span"}});
  const std::time_t now = std::time(nullptr);
  world.terminal(1).Punch(LocalTime(now - 10 * 86400), "1", "0");
  world.terminal(1).Punch(LocalTime(now - 8 * 86400), "2", "0");
  world.terminal(1).Punch(At("10:00:00"), "3", "0");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ::testing::ElementsAre(FactorialCall{"toggle_clock", Body("10:00:00", 3)}));
  // One line per read: the two old records, however many windows the terminal returned them in.
  EXPECT_THAT(world.LogLines("-> 2 record(s) outside the asked span: not queued"), SizeIs(2));
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), At("10:00:02"));
}

// The records a terminal's state file holds.
size_t RecordsHeld(const std::string& stateFile) {
  return Json::parse(ReadFile(stateFile)).value("records", Json::array()).size();
}

TEST(CollectionLiesTest, ClearingATerminalNeverDeletesAPunchStampedAfterTheRead) {
  TempDir dir;
  const std::string state = dir.file("terminal.json");
  PunchWorld world(1, {{"--state", state}});
  world.Set("CB_after_getrecord_do_deleteallrecord", "dword", "1");
  const std::time_t now = std::time(nullptr);
  world.terminal(1).Punch(LocalTime(now - 600), "1", "0");
  world.terminal(1).Punch(LocalTime(now + 180), "2", "0");  // the terminal's clock is three minutes ahead
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_EQ(CallsFor(world, "\"employee_id\":1,"), 1u);
  EXPECT_EQ(CallsFor(world, "\"employee_id\":2,"), 1u);
  EXPECT_THAT(world.LogLines("DeleteAllRecord() = Return(result=\"success\")"), SizeIs(1));
  EXPECT_THAT(world.LogLines("-> #ok=2 / #errors=0"), SizeIs(2));
  EXPECT_EQ(RecordsHeld(state), 0u);

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Calls(), SizeIs(2));
}

TEST(CollectionLiesTest, ClearingATerminalWaitsForTheNextRunWhenAPunchArrivesDuringTheRead) {
  TempDir dir;
  const std::string state = dir.file("terminal.json");
  const std::string commands = dir.file("terminal.log");
  PunchWorld world(1, {{"--state", state, "--log", commands, "--reply-delay", "1500"}});
  world.Set("CB_after_getrecord_do_deleteallrecord", "dword", "1");
  const std::time_t now = std::time(nullptr);
  world.terminal(1).Punch(LocalTime(now - 600), "1", "0");

  auto run = world.StartPunch();
  // The read of everything the terminal holds is under way: a person punches before it answers.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(commands).find("end_time=\"2099-12-31 23:59:59\"") != std::string::npos; },
                      std::chrono::seconds(30)));
  world.terminal(1).Punch(LocalTime(std::time(nullptr)), "2", "0");
  ASSERT_EQ(run->Wait(std::chrono::seconds(60)), 0);

  EXPECT_THAT(world.LogLines("DeleteAllRecord() not sent: the terminal holds 2 record(s) now and 1 when it was read; "
                             "the next run clears it"),
              SizeIs(1));
  EXPECT_EQ(RecordsHeld(state), 2u);
  EXPECT_THAT(ReadFile(commands), ::testing::Not(HasSubstr("DeleteAllRecord()")));

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_EQ(CallsFor(world, "\"employee_id\":1,"), 1u);
  EXPECT_EQ(CallsFor(world, "\"employee_id\":2,"), 1u);
  EXPECT_THAT(world.LogLines("DeleteAllRecord() = Return(result=\"success\")"), SizeIs(1));
  EXPECT_EQ(RecordsHeld(state), 0u);
}

// A day of 32 records takes the terminal 32 s to answer, past the 30 s a reply may take: the read halves its window
// and moves on.
TEST(CollectionLiesTest, ABacklogTooSlowToAnswerInOneReplyIsReadInSmallerWindows) {
  TempDir dir;
  const std::string commands = dir.file("terminal.log");
  PunchWorld world(1, {{"--delay-per-record", "1000", "--log", commands}});
  const std::string day = YesterdayAt(std::time(nullptr) - 86400);
  for (int k = 0; k < 32; ++k) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:00", 8 + k / 2, k % 2 * 30);
    world.terminal(1).Punch(day + " " + clock, std::to_string(1 + k % 10), "0");
  }
  world.Set("1_ultim_llegit", "sz", day + " 00:00:00");
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), SizeIs(32));
  EXPECT_THAT(world.LogLines("-> GetRecord from " + day + " 00:00:00 to " + day +
                             " 23:59:59 failed (ERROR FaceID: Unable to execute the command): read again in windows "
                             "of 720 minutes"),
              SizeIs(1))
      << world.box().Log();
  EXPECT_THAT(world.LogLines("-> #ok=32 / #errors=0"), SizeIs(2));
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), day + " 23:30:01");
  EXPECT_THAT(ReadFile(commands),
              HasSubstr("GetRecord(start_time=\"" + day + " 12:00:00\" end_time=\"" + day + " 23:59:59\")"));
}

}  // namespace
}  // namespace qta::test

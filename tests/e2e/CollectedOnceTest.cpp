// Every punch made on a terminal is queued once and only once, through the real service and simulators: when
// the terminal's clock goes back, when another terminal returns the same punch, and when a read is done again
// because its start time was not stored.

#include <string>

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CollectedOnceTest, ATerminalClockSetBackAnHourLosesNothingAndDoublesNothing) {
  PunchWorld world;
  world.terminal(1).Punch(At("10:00:00"), "1", "0");
  world.terminal(1).Punch(At("10:30:00"), "2", "0");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), At("10:30:01"));

  // The clock went back an hour: the next punch is stamped before the stored start time.
  world.terminal(1).Punch(At("09:45:00"), "3", "0");
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("10:00:00", 1)},
                                         FactorialCall{"toggle_clock", Body("10:30:00", 2)},
                                         FactorialCall{"toggle_clock", Body("09:45:00", 3)}));
  // The start time never moves back; a read without newer records moves it one second on, as always.
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), At("10:30:02"));
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
}

TEST(CollectedOnceTest, TheSamePunchFromASecondTerminalARunLaterIsNotDeliveredAgain) {
  PunchWorld world(2);
  world.terminal(1).Punch(At("10:00:00"), "1", "1");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  world.terminal(2).Punch(At("10:00:00"), "1", "1");
  world.terminal(2).Punch(At("10:05:00"), "2", "1");
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("10:00:00", 1)},
                                         FactorialCall{"clock_in", Body("10:05:00", 2)}));
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.Mailbox(), IsEmpty());
}

TEST(CollectedOnceTest, AReadDoneAgainBecauseItsStartTimeWasNotStoredQueuesNothingTwice) {
  PunchWorld world;
  for (int k = 0; k < 50; ++k) {
    const std::string clock = "08:" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ":00";
    world.terminal(1).Punch(At(clock), std::to_string(1 + k % 10), "0");
  }
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  ASSERT_EQ(world.Calls().size(), 50u);

  // As when the hive could not take the new start time after the batch was queued: the next run reads it all.
  world.Set("1_ultim_llegit", "sz", "");
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_EQ(world.Calls().size(), 50u);
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
}

TEST(CollectedOnceTest, AHiveLockedWhileAReadIsInFlightDoublesNothingInTheNextRun) {
  // The terminal answers slowly; meanwhile another writer holds the settings hive past its busy time-out, so the
  // new start time cannot be stored after the read's punches were queued.
  PunchWorld world(1, {{"--reply-delay", "3000"}});
  for (int k = 0; k < 10; ++k) world.terminal(1).Punch(At("08:0" + std::to_string(k) + ":00"), "1", "0");
  auto run = world.StartPunch();
  ASSERT_TRUE(WaitFor([&] { return world.box().Log().find("START refresh-punch") != std::string::npos; }));
  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open(world.box().env().hivePath().c_str(), &locker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The terminal's visit ends in an error once the start time cannot be written; the lock goes then.
  const bool visitFailed =
      WaitFor([&] { return !world.LogLines("COMMUNITACTION ERROR").empty(); }, std::chrono::seconds(40));
  sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(locker);
  ASSERT_TRUE(visitFailed);
  // The terminal's visit failed: the run says so, though every punch it queued was delivered.
  ASSERT_EQ(run->Wait(std::chrono::seconds(60)), 1);
  EXPECT_EQ(world.Calls().size(), 10u);

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_EQ(world.Calls().size(), 10u);
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
}

TEST(CollectedOnceTest, APunchTheStoreCannotQueueIsReportedAndQueuedByALaterRead) {
  PunchWorld world;
  ASSERT_EQ(world.RunPunch().exitCode, 0);  // the store exists
  // The store refuses employee 2's punches, as a full disk or a broken file would.
  auto storeSql = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(world.DatabasePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  storeSql(
      "CREATE TRIGGER refuse_two BEFORE INSERT ON fitxatges WHEN NEW.id='2' BEGIN SELECT RAISE(ABORT,'refused'); "
      "END;");
  world.terminal(1).Punch(At("10:00:00"), "1", "0");
  world.terminal(1).Punch(At("10:10:00"), "2", "0");
  world.terminal(1).Punch(At("10:20:00"), "3", "0");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_NE(world.box().Errors().find("ERROR Punch-Insert to DB: id=2 / workcode=0 / time=" + At("10:10:00")),
            std::string::npos)
      << world.box().Errors();
  EXPECT_EQ(world.LogLines("-> #ok=2 / #errors=1").size(), 1u) << world.box().Log();

  storeSql("DROP TRIGGER refuse_two;");
  world.Set("1_ultim_llegit", "sz", "");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("10:00:00", 1)},
                                         FactorialCall{"toggle_clock", Body("10:20:00", 3)},
                                         FactorialCall{"toggle_clock", Body("10:10:00", 2)}));
  EXPECT_THAT(world.Queued(), IsEmpty());
}

}  // namespace
}  // namespace qta::test

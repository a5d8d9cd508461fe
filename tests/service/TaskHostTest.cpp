// The task host in this process, on a real private hive, with the clock driven by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

using test::ReadFile;

// Drives TAppService by hand on a private settings store and a temporary folder, with the time
// held in a fixture variable that the host reads through a lambda. A typical case stores a
// schedule, registers a body with TimerPeriodically_Afegir and then calls
// TimerPeriodically_OnTimer itself instead of waiting for an interval. Assigning the variable
// between two ticks decides whether the second one is due. Results are read back from the store,
// from the log file of the current test day, or from what the bodies recorded.
TDateTime At(int year, int month, int day, int hour, int minute) {
  return EncodeDateTime(DateTimeParts{year, month, day, hour, minute, 0, 0});
}

// Cuts a time to the minute, so comparisons do not depend on seconds or on rounding in the
// fractional day count.
std::string Stamp(TDateTime when) { return FormatDateTime("yyyy-mm-dd hh:nn", when); }

class TaskHostTest : public ::testing::Test {
 protected:
  // The identity comes first because the store path below is built from App().AppServiceName. The
  // folder name contains a space, which is why the image path is quoted, and it ends in "/"
  // because pathServei() is compared with it as it stands.
  void SetUp() override {
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
    folder = env.dir().file("my service") + "/";
    TAPIRegistry::SetString(App().AppServiceName, keys::ServiceImagePath, "\"" + folder + "QTA_TALVORA\"");
  }

  void SetSchedule(std::string_view task, int S, int R, std::string_view description) {
    TAPIRegistry settings(App().AppSettingsFolder, true);
    settings.WriteInteger(keys::TaskStartTime(task), S);
    settings.WriteInteger(keys::TaskRepetitions(task), R);
    settings.WriteString(keys::TaskDescription(task), description);
  }

  // Opens the store anew on each call, so a body can call it in the middle of a tick and see what
  // is stored at that moment.
  TDateTime StoredNext(std::string_view task) {
    TAPIRegistry settings(App().AppSettingsFolder, true);
    return settings.ReadDateTime(keys::TaskNext(task));
  }

  // Follows the test clock: once now is moved to another day, this reads that day's file and no
  // longer the earlier one.
  std::string Log(const TAppService& host) { return ReadFile(host.LogFilePath()); }

  test::TestEnvironment env;
  std::string folder;
  TDateTime now = At(2026, 6, 12, 10, 7);
  // Captures the fixture, not a time, so changing now also moves the clock of a host that is
  // already built.
  TClock clock = [this] { return now; };
};

TEST(NextRunTest, WorkedExamples) {
  struct Case {
    int S, R;
    TDateTime now;
    TDateTime expected;
  };
  // The run times form a grid through S with steps of R minutes, and the result is strictly later
  // than now: 10:30 itself gives 11:00. The grid also reaches back before S: 600 is 10:00, yet at
  // 02:05 with steps of 60 the answer is 03:00. It runs on across midnight too: 23:59 plus 7
  // minutes is 00:06 of the next year.
  const std::vector<Case> cases = {
      {0, 30, At(2026, 6, 12, 10, 7), At(2026, 6, 12, 10, 30)},
      {0, 30, At(2026, 6, 12, 10, 30), At(2026, 6, 12, 11, 0)},
      {600, 60, At(2026, 6, 12, 2, 5), At(2026, 6, 12, 3, 0)},
      {0, 120, At(2026, 6, 12, 23, 15), At(2026, 6, 13, 0, 0)},
      {0, 30, At(2026, 6, 12, 10, 7) + 59.0 / 86400, At(2026, 6, 12, 10, 30)},  // seconds are ignored
      {1439, 7, At(2026, 12, 31, 23, 58), At(2026, 12, 31, 23, 59)},
      {1439, 7, At(2026, 12, 31, 23, 59), At(2027, 1, 1, 0, 6)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Stamp(TAppService::NextRunAt(c.S, c.R, c.now)), Stamp(c.expected))
        << c.S << "/" << c.R << " at " << Stamp(c.now);
}

TEST_F(TaskHostTest, ConstructionWritesDescriptionFolderAndStartLine) {
  TAppService host(nullptr, nullptr, clock);
  // The folder is the stored image path without its quotes and program name.
  EXPECT_EQ(host.pathServei(), folder);
  EXPECT_EQ(TAPIRegistry::GetString(App().AppServiceName, keys::ServiceDescription),
            "FACTORIAL To Hanvon FaceID - V.3.3.0");
  EXPECT_EQ(TAPIRegistry::GetString(App().AppServiceName, keys::ServiceImagePath), "\"" + folder + "QTA_TALVORA\"");
  EXPECT_EQ(host.LogFilePath(), folder + "logs/log_20260612.log");
  EXPECT_EQ(host.ErrorFilePath(), folder + "logs/error_20260612.log");
  EXPECT_EQ(Log(host), LogTimestamp(now) + " - QTA_TALVORA: Start - V.3.3.0\r\n\r\n");
}

TEST_F(TaskHostTest, LogLinesAreAppendedAndNeverRaise) {
  TAppService host(nullptr, nullptr, clock);
  const std::string before = Log(host);
  host.GuardarLog("one");
  host.GuardarLog("two\r\nthree\nfour");
  host.GuardarError("bad");
  const std::string stamp = LogTimestamp(now);
  // One stamp per call, not per line: continuation lines carry none, and a bare "\n" is written as
  // "\r\n".
  EXPECT_EQ(Log(host), before + stamp + " - one\r\n" + stamp + " - two\r\nthree\r\nfour\r\n");
  EXPECT_EQ(ReadFile(host.ErrorFilePath()), stamp + " - bad\r\n");
  now += 1;  // a new day, a new pair of files
  host.GuardarLog("tomorrow");
  EXPECT_EQ(host.LogFilePath(), folder + "logs/log_20260613.log");
  EXPECT_EQ(Log(host), LogTimestamp(now) + " - tomorrow\r\n");
  std::filesystem::remove_all(folder + "logs");
  host.GuardarLog("lost");  // swallowed
  // A failed write does not create the folder again either.
  EXPECT_FALSE(std::filesystem::exists(folder + "logs"));
}

TEST_F(TaskHostTest, LogTimestampUsesTheLocaleFormats) {
  // The expected text depends on this locale, so the test stops here if it cannot be set.
  ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(LogTimestamp(At(2026, 6, 2, 9, 5) + 7.0 / 86400), "06/02/26 09:05:07");
}

TEST_F(TaskHostTest, AfterInstallWritesThePreInstallDescription) {
  TAppService::AfterInstall();
  EXPECT_EQ(TAPIRegistry::GetString(App().AppServiceName, keys::ServiceDescription), "QTA_TALVORA - PRE-INSTAL");
}

TEST_F(TaskHostTest, TickWithoutScheduleLogsNotReadyAndRunsNoBody) {
  TAppService host(nullptr, nullptr, clock);
  // Only the description is stored, so the message can name the task while reading its schedule
  // fails.
  TAPIRegistry::SetString(App().AppSettingsFolder, keys::TaskDescription("refresh-users"), "Refresh users");
  int runs = 0;
  auto& timer = host.TimerPeriodically_Afegir(
      "refresh-users", [&](TAppService&) { ++runs; }, 15, false);
  EXPECT_EQ(timer.Interval(), 15000u);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Tag, 0);
  host.TimerPeriodically_OnTimer(timer);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(timer.Enabled());
  // Registered with 15 seconds, the timer goes over to one minute after its first tick, even
  // though that tick failed.
  EXPECT_EQ(timer.Interval(), 60000u);
  // The store's own message stands between the parentheses.
  const std::string log = Log(host);
  const std::string head =
      "QTA_TALVORA_Service: \"Refresh users ERROR: QTA_TALVORA_Service: \"Refresh users\" NOT ready (";
  const std::string tail = ").\r\n  --> Execute \"QTA_TALVORA_Settings\" to finish installation\r\n\r\n";
  const auto at = log.find(head);
  ASSERT_NE(at, std::string::npos) << log;
  // Searched from the start of the message, so the key name found cannot come from an earlier
  // line.
  EXPECT_NE(log.find(keys::TaskRepetitions("refresh-users"), at), std::string::npos);
  EXPECT_NE(log.find(tail, at), std::string::npos) << log;

  // A repetitions value below 1 is no schedule either.
  SetSchedule("refresh-users", 0, 0, "Refresh users");
  // The same timer serves again, because the schedule is read at the tick and not kept from
  // registration.
  host.TimerPeriodically_OnTimer(timer);
  EXPECT_EQ(runs, 0);
  EXPECT_NE(Log(host).find("must be at least 1"), std::string::npos);
}

TEST_F(TaskHostTest, DueTickStoresNextTimeBeforeTheBodyAndLogsItsLines) {
  SetSchedule("refresh-punch", 0, 30, "Refresh punch");
  TAppService host(nullptr, nullptr, clock);
  std::vector<TDateTime> seenNext;
  auto& timer = host.TimerPeriodically_Afegir(
      "refresh-punch",
      [&](TAppService& h) {
        // Read inside the body: had the next time been stored only afterwards, this would still
        // give 10:07.
        seenNext.push_back(StoredNext("refresh-punch"));
        h.GuardarLog("body line");
      },
      60, false);
  EXPECT_EQ(Stamp(StoredNext("refresh-punch")), Stamp(now));  // due at the first tick
  host.TimerPeriodically_OnTimer(timer);
  ASSERT_EQ(seenNext.size(), 1u);
  EXPECT_EQ(Stamp(seenNext[0]), "2026-06-12 10:30");
  const std::string stamp = LogTimestamp(now) + " - ";
  // One unbroken string checks order as well as content. The "Next" line follows the body's line
  // although the time itself was stored before the body ran.
  EXPECT_NE(Log(host).find(stamp + "************** Refresh punch ****************\r\n" + stamp + "body line\r\n" +
                           stamp + "Next \"refresh-punch\" day 12 at 10:30\r\n" + stamp +
                           "************ END. \"Refresh punch\" *************\r\n\r\n"),
            std::string::npos)
      << Log(host);

  // Not due before 10:30; R changed meanwhile counts only from then on.
  SetSchedule("refresh-punch", 0, 60, "Refresh punch");
  now = At(2026, 6, 12, 10, 29);
  host.TimerPeriodically_OnTimer(timer);
  EXPECT_EQ(seenNext.size(), 1u);
  // With steps of 60, the first run after 10:07 would be 11:00. A run at 10:30 therefore shows
  // that the stored time decides, not one worked out again from the changed schedule.
  now = At(2026, 6, 12, 10, 30);
  host.TimerPeriodically_OnTimer(timer);
  ASSERT_EQ(seenNext.size(), 2u);
  EXPECT_EQ(Stamp(seenNext[1]), "2026-06-12 11:00");
  // The start of the last run is kept for the administrator's status.
  TAPIRegistry settings(App().AppSettingsFolder, true);
  EXPECT_EQ(Stamp(settings.ReadDateTime(keys::TaskLast("refresh-punch"))), "2026-06-12 10:30");
}

TEST_F(TaskHostTest, LongBodyRunsAgainAtTheNextTickOnce) {
  SetSchedule("refresh-punch", 0, 30, "Refresh punch");
  now = At(2026, 6, 12, 10, 0);
  TAppService host(nullptr, nullptr, clock);
  int runs = 0;
  auto& timer = host.TimerPeriodically_Afegir(
      "refresh-punch",
      [&](TAppService&) {
        ++runs;
        if (runs == 1) {
          EXPECT_EQ(Stamp(StoredNext("refresh-punch")), "2026-06-12 10:30");
          // A day is 1.0, so this moves the clock from 10:00 to 10:45, past the 10:30 already
          // stored.
          now += 45.0 / 1440;  // the body takes 45 minutes
        }
      },
      60, false);
  host.TimerPeriodically_OnTimer(timer);
  now = At(2026, 6, 12, 10, 46);
  host.TimerPeriodically_OnTimer(timer);
  EXPECT_EQ(runs, 2);
  // The next time is counted from 10:46, not from the missed 10:30, so one late run is made up and
  // the tick at 10:47 finds nothing due.
  EXPECT_EQ(Stamp(StoredNext("refresh-punch")), "2026-06-12 11:00");
  now = At(2026, 6, 12, 10, 47);
  host.TimerPeriodically_OnTimer(timer);
  EXPECT_EQ(runs, 2);
}

TEST_F(TaskHostTest, HeartbeatSeamRunsOnlyForTagOneAndItsFailureSkipsTheBody) {
  SetSchedule("refresh-punch", 0, 30, "Refresh punch");
  SetSchedule("refresh-users", 0, 30, "Refresh users");
  std::vector<std::string> calls;
  bool failHeartbeat = false;
  TAppService host(
      nullptr,
      [&](TAppService& h, TDateTime next) {
        // The lambda may name host inside its own initialiser because it is called only from a
        // tick, after construction.
        EXPECT_EQ(&h, &host);
        calls.push_back("heartbeat " + Stamp(next));
        if (failHeartbeat) throw std::runtime_error("ERROR \"/keep_alive\": unreachable");
      },
      clock);
  auto& punch = host.TimerPeriodically_Afegir(
      "refresh-punch", [&](TAppService&) { calls.emplace_back("punch"); }, 60, true);
  auto& users = host.TimerPeriodically_Afegir(
      "refresh-users", [&](TAppService&) { calls.emplace_back("users"); }, 15, false);
  EXPECT_EQ(punch.Tag, 1);
  host.TimerPeriodically_OnTimer(users);
  host.TimerPeriodically_OnTimer(punch);
  // The users task has tag 0 and brings no heartbeat. For the punch task the heartbeat comes
  // before the body and receives the new next time, not the current one.
  EXPECT_EQ(calls, (std::vector<std::string>{"users", "heartbeat 2026-06-12 10:30", "punch"}));

  failHeartbeat = true;
  calls.clear();
  now = At(2026, 6, 12, 10, 30);
  host.TimerPeriodically_OnTimer(punch);
  EXPECT_EQ(calls, (std::vector<std::string>{"heartbeat 2026-06-12 11:00"}));
  // The next time was stored before the heartbeat threw, so the failed run is not tried again
  // before 11:00.
  EXPECT_EQ(Stamp(StoredNext("refresh-punch")), "2026-06-12 11:00");
  const std::string log = Log(host);
  EXPECT_NE(log.find("QTA_TALVORA_Service: \"Refresh punch ERROR: ERROR \"/keep_alive\": unreachable\r\n\r\n"),
            std::string::npos);
  // The exception leaves the run before its closing lines, so no "Next" line is written.
  EXPECT_EQ(log.rfind("Next \"refresh-punch\" day 12 at 11:00"), std::string::npos);

  // A host given no heartbeat skips the step.
  TAppService bare(nullptr, nullptr, clock);
  calls.clear();
  // Registering again sets the stored time back to now. Without that, the 11:00 left by the failed
  // run would make this tick at 10:30 not due.
  auto& barePunch = bare.TimerPeriodically_Afegir(
      "refresh-punch", [&](TAppService&) { calls.emplace_back("punch"); }, 60, true);
  bare.TimerPeriodically_OnTimer(barePunch);
  EXPECT_EQ(calls, (std::vector<std::string>{"punch"}));
}

TEST_F(TaskHostTest, BodyFailureIsOneErrorLineAndTheSeriesGoesOn) {
  SetSchedule("refresh-users", 0, 30, "Refresh users");
  TAppService host(nullptr, nullptr, clock);
  auto& timer = host.TimerPeriodically_Afegir(
      "refresh-users", [](TAppService&) { throw std::runtime_error("terminal gone"); }, 15, false);
  host.TimerPeriodically_OnTimer(timer);
  EXPECT_NE(Log(host).find("QTA_TALVORA_Service: \"Refresh users ERROR: terminal gone\r\n"), std::string::npos);
  // The failed body still uses up its turn: the next run is at 10:30, not at the following tick.
  EXPECT_EQ(Stamp(StoredNext("refresh-users")), "2026-06-12 10:30");
  EXPECT_TRUE(timer.Enabled());
}

}  // namespace
}  // namespace qta

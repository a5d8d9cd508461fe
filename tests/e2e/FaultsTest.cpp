// Punch runs when things break: Factorial going away in the middle of a drain, a terminal dropping the
// connection in the middle of its records, and the run itself killed or stopped at random moments, alone or
// beside a second run on the same store. Nothing made on a terminal may be lost or delivered twice: a punch whose
// call a kill interrupted is kept as refused with its outcome unknown.

#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/DDBB.h"
#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(FaultsTest, FactorialGoneMidDrainKeepsEveryLaterPunchQueued) {
  PunchWorld world;
  for (int employee = 1; employee <= 5; ++employee)
    world.terminal(1).Punch(At("08:0" + std::to_string(employee) + ":00"), std::to_string(employee),
                            employee == 2 ? "2" : "1");
  world.SetEmployeeState(2, "clocked_in");
  // The second punch (the only clock-out) gets a server error; while the run pauses after it, Factorial goes.
  PostJson(world.factorial().url(), "/__sim/fail",
           Json{{"count", 1},
                {"status", 500},
                {"body", "{\"error\":\"down\"}"},
                {"path", std::string(ShiftsPath) + "clock_out"}});

  auto run = world.StartPunch();
  ASSERT_TRUE(WaitFor([&] { return !world.LogLines("ERROR apiFACTORIAL").empty(); }, std::chrono::seconds(60)));
  const auto calls = world.Calls();
  world.factorial().process().Kill(SIGKILL);
  ASSERT_EQ(run->Wait(std::chrono::seconds(60)), 0);

  EXPECT_THAT(calls, ElementsAre(FactorialCall{"clock_in", Body("08:01:00", 1)},
                                 FactorialCall{"clock_out", Body("08:02:00", 2)}));
  // The server error is Factorial's answer: refused with its report.
  const auto refused = world.Refused();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_THAT(refused[0].result,
              StartsWith("time=" + At("08:02:00") + " / id=2 / workcode=2 / [User Id. 2] - " + T("08:02:00") +
                         " - tnakey=out: ERROR FACTORIAL -> HTTPProtocolError = {\"error\":\"down\"} -> POST: " +
                         world.factorial().url() + ShiftsPath + "clock_out\r\n" + Body("08:02:00", 2)));
  // Nothing reached the gone Factorial: the rest waits in the queue, in its order, for the next run.
  const auto queued = world.Queued();
  ASSERT_EQ(queued.size(), 3u);
  for (int employee = 3; employee <= 5; ++employee) {
    const auto found = std::find_if(queued.begin(), queued.end(),
                                    [&](const StoredPunch& punch) { return punch.id == std::to_string(employee); });
    ASSERT_NE(found, queued.end()) << employee;
    EXPECT_EQ(found->time, At("08:0" + std::to_string(employee) + ":00"));
    EXPECT_EQ(found->workcode, "1");
  }
  EXPECT_THAT(world.LogLines("ERROR apiFACTORIAL"), SizeIs(1));
  EXPECT_THAT(
      world.LogLines("BBDD to Factorial - PostFitxatge -> stopped, Factorial not reached: 3 punches stay queued"),
      SizeIs(1));
  EXPECT_THAT(world.LogLines("BBDD to Factorial - PostFitxatge -> #ok=1 / #errors=1"), SizeIs(1));
}

TEST(FaultsTest, TerminalDroppingTheConnectionIsReadAgainNextRun) {
  TempDir states;
  const std::string state = states.file("terminal2.json");
  WriteFile(state, Json{{"records", Json::array({Json{{"time", At("09:00:00")}, {"id", "2"}, {"workcode", "1"}},
                                                 Json{{"time", At("09:05:00")}, {"id", "3"}, {"workcode", "1"}}})}}
                       .dump());
  PunchWorld world(2, {{}, {"--close-mid-reply", "--state", state}});
  world.terminal(1).Punch(At("08:00:00"), "1", "1");

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("08:00:00", 1)}));
  EXPECT_THAT(world.LogLines("Device ERROR: 127.0.0.1:" + std::to_string(world.terminal(2).port()) +
                             " -> COMMUNITACTION ERROR -> "),
              SizeIs(1));
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "2_ultim_llegit"), "");
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "1_ultim_llegit"), At("08:00:01"));

  world.ReplaceTerminal(2, {"--state", state});
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("08:00:00", 1)},
                                         FactorialCall{"clock_in", Body("09:00:00", 2)},
                                         FactorialCall{"clock_in", Body("09:05:00", 3)}));
  EXPECT_EQ(world.box().Get(ServiceSandbox::SettingsFolder, "2_ultim_llegit"), At("09:05:01"));
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.Queued(), IsEmpty());
}

// The punch store survives a kill: it opens, and SQLite finds nothing wrong in it.
void ExpectSoundDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

TEST(FaultsTest, RunsKilledAtRandomMomentsLoseNothing) {
  constexpr int Rounds = 30;
  constexpr int PunchesPerTerminal = 8;
  PunchWorld world(2);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  // Every punch is a toggle (always accepted while nobody is on a break), keyed by employee and Factorial time.
  std::set<std::pair<std::string, std::string>> made;
  int second = 0;
  auto punchRound = [&] {
    for (int n = 1; n <= 2; ++n)
      for (int k = 0; k < PunchesPerTerminal; ++k, ++second) {
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", 6 + second / 3600, second / 60 % 60, second % 60);
        const std::string employee = std::to_string(1 + second % 10);
        world.terminal(n).Punch(At(clock), employee, "0");
        made.insert({employee, T(clock)});
      }
  };

  // A first whole run shows how long a run takes here; kills fall anywhere inside that span.
  punchRound();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  // Each round is one of: a run killed; two runs at once, one of them killed; a run stopped (SIGTERM, which ends
  // its drain after the call in flight) and then killed if it has not ended by itself.
  auto sometime = [&] {
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long long>(0, span.count())(random)));
  };
  int kills = 0;
  int stops = 0;
  for (int round = 0; round < Rounds; ++round) {
    punchRound();
    std::vector<std::unique_ptr<ChildProcess>> runs;
    runs.push_back(world.StartPunch());
    if (round % 3 == 1) runs.push_back(world.StartPunch());
    ChildProcess& victim = *runs[std::uniform_int_distribution<size_t>(0, runs.size() - 1)(random)];
    sometime();
    if (round % 3 == 2 && victim.Running()) {
      victim.Kill(SIGTERM);
      ++stops;
      sometime();
    }
    if (victim.Running()) {
      victim.Kill(SIGKILL);
      ++kills;
    }
    for (auto& run : runs) ASSERT_TRUE(run->Wait(std::chrono::seconds(60)).has_value());
    ExpectSoundDatabase(world.DatabasePath());
  }
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  ExpectSoundDatabase(world.DatabasePath());

  std::map<std::pair<std::string, std::string>, int> delivered;
  for (const FactorialCall& call : world.Calls()) {
    ASSERT_EQ(call.action, "toggle_clock");
    const Json body = Json::parse(call.body);
    delivered[{std::to_string(body["employee_id"].get<long long>()), body["clock_time"].get<std::string>()}]++;
  }
  for (const auto& [punch, times] : delivered) {
    EXPECT_TRUE(made.count(punch)) << "delivered but never made: " << punch.first << " " << punch.second;
    EXPECT_EQ(times, 1) << "delivered " << times << " times: " << punch.first << " " << punch.second;
  }
  std::set<std::pair<std::string, std::string>> kept;
  int unknown = 0;
  for (const StoredPunch& punch : world.Refused()) {
    kept.insert({punch.id, T(punch.time.substr(11))});
    EXPECT_THAT(punch.result, HasSubstr(std::string(TdmDDBB::UnknownOutcomeReport))) << "refused: " << punch.result;
    ++unknown;
  }
  for (const StoredPunch& punch : world.Queued()) kept.insert({punch.id, T(punch.time.substr(11))});
  EXPECT_THAT(world.Queued(), IsEmpty()) << "a whole run leaves nothing queued";

  int lost = 0;
  for (const auto& punch : made)
    if (!delivered.count(punch) && !kept.count(punch)) ++lost;
  // Every punch is delivered, queued or refused (with its outcome unknown after a kill during its call).
  EXPECT_EQ(lost, 0) << made.size() << " punches made, " << delivered.size() << " delivered, " << kills << " kills";
  // A kill interrupts at most one call.
  EXPECT_LE(unknown, kills);
  std::cout << made.size() << " punches, " << kills << " runs killed, " << stops << " stopped, " << unknown
            << " of unknown outcome\n";
}

}  // namespace
}  // namespace qta::test

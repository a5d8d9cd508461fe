// One punch run per store at a time, and a stop that ends a drain between two punches, through the real service,
// its single runs and the simulators: whatever overlaps, every punch is delivered once or stays queued.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/DDBB.h"
#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::string Clock(int second) {
  char text[32];  // room for any int, as the format checker asks
  std::snprintf(text, sizeof text, "08:%02d:%02d", second / 60, second % 60);
  return text;
}

// Toggles of employees 1..10 (always accepted), one a second from 08:00:00; the calls they make, in order.
std::vector<FactorialCall> PunchToggles(PunchWorld& world, int count) {
  std::vector<FactorialCall> calls;
  for (int k = 0; k < count; ++k) {
    const int employee = 1 + k % 10;
    world.terminal(1).Punch(At(Clock(k)), std::to_string(employee), "0");
    calls.push_back({"toggle_clock", Body(Clock(k), employee)});
  }
  return calls;
}

std::string Summary(int ok, int errors) {
  return "BBDD to Factorial - PostFitxatge -> #ok=" + std::to_string(ok) + " / #errors=" + std::to_string(errors);
}

std::string UnderWay(const std::string& task, int pid) {
  return "another \"" + task + "\" run is under way on this store (process " + std::to_string(pid) + ", lock ";
}

int InFlight(PunchWorld& world) {
  TdmDDBB db;
  db.ConnectarReadOnly(world.DatabasePath());
  return db.Counts().inFlight;
}

TEST(OneRunAtATimeTest, TwoRunsOnOneStoreDeliverEveryPunchOnce) {
  constexpr int Punches = 40;
  PunchWorld world(1, {}, {"--reply-delay-ms", "40"});
  const auto expected = PunchToggles(world, Punches);

  auto first = world.StartPunch();
  auto second = world.StartPunch();
  ASSERT_EQ(first->Wait(std::chrono::seconds(120)), 0);
  ASSERT_EQ(second->Wait(std::chrono::seconds(120)), 0);

  // The run that came second waited for the first and then found nothing left to send.
  EXPECT_EQ(world.Calls(), expected);
  EXPECT_THAT(world.LogLines(Summary(Punches, 0)), SizeIs(1));
  EXPECT_THAT(world.LogLines(Summary(0, 0)), SizeIs(1));
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_EQ(InFlight(world), 0);
}

TEST(OneRunAtATimeTest, ASecondRunWaitsItsBoundAndThenGivesUpWithTheReason) {
  constexpr int Punches = 20;
  PunchWorld world(1, {}, {"--reply-delay-ms", "300"});
  const auto expected = PunchToggles(world, Punches);

  auto first = world.StartPunch();
  ASSERT_TRUE(WaitFor([&] { return world.Calls().size() >= 1; }, std::chrono::seconds(60)));
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult second = RunProcess({world.box().program(), "run", "refresh-punch", "--wait", "1"});
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_THAT(second.err, HasSubstr(UnderWay("refresh-punch", first->pid())));
  EXPECT_THAT(second.err, HasSubstr("still under way after 1 s, not run"));
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_THAT(world.LogLines(UnderWay("refresh-punch", first->pid())), SizeIs(1));

  ASSERT_EQ(first->Wait(std::chrono::seconds(120)), 0);
  EXPECT_EQ(world.Calls(), expected);
  EXPECT_THAT(world.Queued(), IsEmpty());

  // A wait that is no number of seconds is a wrong command line.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--wait", "soon"}, {"--wait", "-1"}, {"--later", "5"}, {"--wait"}}) {
    std::vector<std::string> argv{world.box().program(), "run", "refresh-punch"};
    argv.insert(argv.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(RunProcess(argv).exitCode, 2) << wrong[0];
  }
}

// The service's users tick comes 15 s after its start: a single run that holds the users lock then (its first
// employee page takes 20 s to come) makes the tick leave, with its next time still due for the next tick.
TEST(OneRunAtATimeTest, AServiceTickThatFindsARunUnderWayLeavesItAndStaysDue) {
  PunchWorld world(1, {}, {"--reply-delay-ms", "25000"});
  ChildProcess run({world.box().program(), "run", "refresh-users"});
  ASSERT_TRUE(WaitFor([&] { return !world.LogLines("START refresh-users: (1)").empty(); }));

  ChildProcess service({world.box().program(), "--foreground"});
  ASSERT_TRUE(
      WaitFor([&] { return !world.LogLines(UnderWay("refresh-users", run.pid())).empty(); }, std::chrono::seconds(22)));
  const auto line = world.LogLines(UnderWay("refresh-users", run.pid()));
  EXPECT_THAT(line[0], HasSubstr(": not run, the next tick tries again"));
  // Not moved on by the tick that left: still due.
  EXPECT_LE(world.box().Get(ServiceSandbox::SettingsFolder, "refresh-users-timer-periodically-next"),
            LocalTimeText("%Y-%m-%dT%H:%M:%S"));
  EXPECT_THAT(world.LogLines("START refresh-users: (1)"), SizeIs(1));
  service.Kill(SIGTERM);
  EXPECT_EQ(service.Wait(std::chrono::seconds(10)), 0);
}

// A stop asked for while the service's punch tick drains a slow Factorial: the call in flight ends, the rest
// stays queued, and the next run delivers it once. A single run meanwhile gives up after its wait.
TEST(OneRunAtATimeTest, AStopDuringALongDrainEndsItAfterTheCallInFlight) {
  constexpr int Punches = 30;
  PunchWorld world(1, {}, {"--reply-delay-ms", "400"});
  const auto expected = PunchToggles(world, Punches);

  ChildProcess service({world.box().program(), "--foreground"});
  // The punch task's first tick comes a minute after the start.
  ASSERT_TRUE(WaitFor([&] { return world.Calls().size() >= 2; }, std::chrono::seconds(100)));
  const ProcessResult beside = RunProcess({world.box().program(), "run", "refresh-punch", "--wait", "0"});
  EXPECT_EQ(beside.exitCode, 1);
  EXPECT_THAT(beside.err, HasSubstr(UnderWay("refresh-punch", service.pid())));

  service.Kill(SIGTERM);
  EXPECT_EQ(service.Wait(std::chrono::seconds(10)), 0);
  const auto delivered = world.Calls();
  const auto queued = world.Queued();
  ASSERT_LT(delivered.size(), expected.size());
  EXPECT_EQ(delivered, std::vector<FactorialCall>(expected.begin(), expected.begin() + delivered.size()));
  EXPECT_EQ(delivered.size() + queued.size(), expected.size());
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_EQ(InFlight(world), 0);
  const std::string stopped =
      "BBDD to Factorial - PostFitxatge -> stopped, a stop was requested: " + std::to_string(queued.size()) +
      " punches stay queued for the next run";
  EXPECT_THAT(world.LogLines(stopped), SizeIs(1));
  const auto texts = world.box().LogTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Service Stopped") << "the run's own last lines come first";

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_EQ(world.Calls(), expected);
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
}

}  // namespace
}  // namespace qta::test

// The request loop of a service run under the service-control layer, in this process: timers fire only when
// the loop dispatches them, and control codes are served between timer events, never inside one.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/service/Service.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/Timer.h"
#include "tests/support/TestSupport.h"

namespace qta::svc {
namespace {

using test::TestEnvironment;
using test::WaitFor;

// NextDue and DispatchDue are called on the class and name no timer, so these counts hold only
// while this is the one enabled timer.
TEST(TimerTest, FiresOnlyWhenDispatchedAndWhileEnabled) {
  TTimer timer;
  int fired = 0;
  timer.OnTimer = [&](TTimer& sender) {
    EXPECT_EQ(&sender, &timer);
    ++fired;
  };
  timer.SetInterval(0);
  EXPECT_FALSE(TTimer::NextDue());  // disabled
  EXPECT_EQ(TTimer::DispatchDue(), 0);
  timer.SetEnabled(true);
  // A zero interval is due as soon as the timer is enabled. The check is an ASSERT because a later
  // line dereferences what NextDue returns.
  ASSERT_TRUE(TTimer::NextDue());
  EXPECT_EQ(fired, 0);  // nothing runs outside the loop
  EXPECT_EQ(TTimer::DispatchDue(), 1);
  EXPECT_EQ(fired, 1);
  // A new interval on an enabled timer restarts its wait: 3600 * 1000 ms is one hour, so nothing
  // is due now. Comparing with 59 minutes leaves a minute for the time between this call and the
  // reading of the clock.
  timer.SetInterval(3600 * 1000);
  EXPECT_EQ(TTimer::DispatchDue(), 0);
  EXPECT_GT(*TTimer::NextDue(), std::chrono::steady_clock::now() + std::chrono::minutes(59));
}

TEST(TimerTest, AHandlerMayDestroyAnotherTimer) {
  auto second = std::make_unique<TTimer>();
  int secondFired = 0;
  second->OnTimer = [&](TTimer&) { ++secondFired; };
  second->SetInterval(0);
  second->SetEnabled(true);
  TTimer first;
  first.SetInterval(0);
  // On the second pass the pointer is already empty, and resetting it again does nothing.
  first.OnTimer = [&](TTimer&) { second.reset(); };
  first.SetEnabled(true);
  TTimer::DispatchDue();
  TTimer::DispatchDue();
  EXPECT_FALSE(second);
  // Which of two due timers runs first is left open: the second may fire once before the first
  // destroys it, or not at all.
  EXPECT_LE(secondFired, 1);
}

// A service whose one timer runs a body that waits until a stop request is queued.
TEST(ServiceLoopTest, StopDuringATimerBodyIsServedAfterTheBody) {
  TestEnvironment env;
  TService service;
  service.Name = "LoopService";
  std::vector<std::string> events;
  // The two flags order the threads: the controller waits for bodyStarted before it sends, and the
  // body waits for stopSent before it ends. The controller never touches events.
  std::atomic<bool> bodyStarted = false, stopSent = false;
  std::future<ServiceStatus> stopReply;

  service.OnStop = [&](TService&, bool& stopped) { events.emplace_back("stop"); };
  service.OnExecute = [&](TService& self) {
    EXPECT_EQ(QueryServiceStatus("LoopService").currentState, SERVICE_RUNNING);
    TTimer timer;
    timer.SetInterval(0);
    timer.OnTimer = [&](TTimer& t) {
      // With an interval of 0 the timer would be due again at once, so it switches itself off to
      // run the body a single time.
      t.SetEnabled(false);
      events.emplace_back("body start");
      bodyStarted = true;
      EXPECT_TRUE(WaitFor([&] { return stopSent.load(); }));
      // stopSent only tells that the sending thread was launched, not that its request has gone
      // out.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // lets the request reach the socket
      events.emplace_back("body end");
    };
    timer.SetEnabled(true);
    while (!self.Terminated()) self.ProcessRequests(true);
  };
  std::thread controller([&] {
    ASSERT_TRUE(WaitFor([&] { return bodyStarted.load(); }));
    // The call gets its own thread because the reply comes only after the timer body. Waiting for
    // it here would hold back stopSent, on which that body waits.
    stopReply = std::async(std::launch::async, [] { return ControlService("LoopService", SERVICE_CONTROL_STOP); });
    stopSent = true;
  });
  EXPECT_EQ(service.RunControlled(false), 0);
  controller.join();
  // The stop is answered while the service is still ending, so the reply says pending. The final
  // state can be queried once RunControlled has returned.
  EXPECT_EQ(stopReply.get().currentState, SERVICE_STOP_PENDING);
  EXPECT_EQ(events, (std::vector<std::string>{"body start", "body end", "stop"}));
  EXPECT_EQ(QueryServiceStatus("LoopService").currentState, SERVICE_STOPPED);
  EXPECT_FALSE(std::filesystem::exists(SocketPath("LoopService")));
}

TEST(ServiceLoopTest, AnswersInterrogateAndRefusesPause) {
  TestEnvironment env;
  TService service;
  service.Name = "ControlService";
  std::vector<long> results;
  service.OnExecute = [&](TService& self) {
    // Started from inside OnExecute, so the service already runs when the first code arrives. The
    // stop has to be the last code, since it ends the loop that answers the others.
    std::thread controller([&] {
      // Folds both outcomes into one number: a state stays positive and an error code is negated,
      // so a refused pause gives -ERROR_INVALID_SERVICE_CONTROL.
      const auto tryControl = [&](uint32_t code) {
        try {
          return static_cast<long>(ControlService("ControlService", code).currentState);
        } catch (const ScmError& e) {
          return -e.code();
        }
      };
      results.push_back(tryControl(SERVICE_CONTROL_INTERROGATE));
      results.push_back(tryControl(SERVICE_CONTROL_PAUSE));
      results.push_back(tryControl(SERVICE_CONTROL_STOP));
    });
    while (!self.Terminated()) self.ProcessRequests(true);
    controller.join();
  };
  EXPECT_EQ(service.RunControlled(false), 0);
  EXPECT_EQ(results, (std::vector<long>{SERVICE_RUNNING, -ERROR_INVALID_SERVICE_CONTROL, SERVICE_STOP_PENDING}));
}

TEST(ServiceLoopTest, AnErrorLeavingTheWorkStopsWithAnExitCode) {
  TestEnvironment env;
  TService service;
  service.Name = "FailingService";
  // The exception must not get past RunControlled, which turns it into exit code 1 and a stopped
  // status that can still be queried afterwards.
  service.OnExecute = [](TService&) { throw std::runtime_error("boom"); };
  EXPECT_EQ(service.RunControlled(false), 1);
  const ServiceStatus status = QueryServiceStatus("FailingService");
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, static_cast<uint32_t>(ERROR_EXCEPTION_IN_SERVICE));
}

TEST(ServiceLoopTest, RunModesOfTheCommandLine) {
  // Case does not matter, and the control flag counts after another argument too, but /install
  // with anything behind it is Unknown.
  const std::vector<std::pair<std::vector<std::string>, RunMode>> cases = {
      {{"/install"}, RunMode::Install},
      {{"--INSTALL"}, RunMode::Install},
      {{"/uninstall"}, RunMode::Uninstall},
      {{"--uninstall"}, RunMode::Uninstall},
      {{"--foreground"}, RunMode::Foreground},
      {{StartedByControlFlag}, RunMode::Controlled},
      {{"-x", StartedByControlFlag}, RunMode::Controlled},
      {{}, RunMode::Unknown},
      {{"/install", "x"}, RunMode::Unknown},
  };
  for (const auto& [args, mode] : cases) EXPECT_EQ(ParseRunMode(args), mode) << (args.empty() ? "" : args[0]);
}

}  // namespace
}  // namespace qta::svc

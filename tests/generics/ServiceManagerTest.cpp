// TServiceManager on the real service-control layer: a private hive and run folder, real processes, and an
// injected sleep where the waiting rules are the subject.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "Generics/ServiceManager.h"
#include "common/APIRegistry.h"
#include "platform/service/ServiceControl.h"
#include "tests/support/ServiceSandbox.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

using std::chrono::milliseconds;
using test::TestEnvironment;
using test::WaitFor;

// Returns the message of the exception that call throws, or an empty text when it returns
// normally, so comparing with "" asserts that nothing was thrown. Whatever does not derive from
// std::exception passes through and fails the test.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A service program that never reports for itself: it sleeps until killed.
void DefineSleeper(const TestEnvironment& env, const std::string& name, std::vector<std::string> depends = {}) {
  const std::string path = env.dir().file("sleeper.sh");
  // exec replaces the shell with sleep, so the pid recorded at the start stays the pid of the
  // sleeping process and one SIGKILL to it ends the whole service. Services defined in the same
  // environment share this one script file.
  test::WriteFile(path, "#!/bin/sh\nexec sleep 60\n");
  ::chmod(path.c_str(), 0755);
  svc::ServiceConfig config;
  config.startType = svc::SERVICE_AUTO_START;
  config.binaryPath = path;
  config.displayName = name + " display";
  config.dependencies = std::move(depends);
  svc::CreateServiceDefinition(name, config);
}

// The pid defaults to the test's own because a status is believed only while its process is alive:
// with the pid of a process that has ended, any state written here would read back as stopped.
void WriteState(const std::string& name, uint32_t state, uint32_t accepted, uint32_t checkPoint = 0,
                uint32_t waitHint = 0, int pid = static_cast<int>(::getpid())) {
  svc::ServiceStatus status;
  status.currentState = state;
  status.controlsAccepted = accepted;
  status.checkPoint = checkPoint;
  status.waitHint = waitHint;
  status.pid = pid;
  svc::WriteServiceStatus(name, status);
}

// Puts the build's programs first on PATH while it lives.
class PathWithBin {
 public:
  // The old value is copied before setenv replaces it. The given text becomes the whole of PATH,
  // so programs in other folders are not found by name during this object's life. An unset PATH is
  // restored as an empty one.
  explicit PathWithBin(const std::string& path) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathWithBin() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(ServiceManagerTest, ListLookupAndConfiguration) {
  TestEnvironment env;
  DefineSleeper(env, "QTA_TALVORA_Service");
  DefineSleeper(env, "Dependent", {"QTA_TALVORA_Service"});
  TServiceManager manager;
  // The list can be built only once the manager is active; activating it below fills the list
  // without a separate rebuild.
  EXPECT_EQ(MessageOf([&] { manager.RebuildServicesList(); }), "BuildServicesList only works when active");
  manager.SetActive(true);
  ASSERT_EQ(manager.ServiceCount(), 2);
  // The lookup ignores case, yet the entry keeps the spelling of the definition.
  TServiceInfo& service = manager.GetServiceByName("qta_talvora_service");
  EXPECT_EQ(service.ServiceName(), "QTA_TALVORA_Service");
  EXPECT_EQ(service.DisplayName(), "QTA_TALVORA_Service display");
  EXPECT_EQ(&manager.GetService(service.Index()), &service);
  // A name must match in full: the beginning of an existing name finds nothing.
  EXPECT_EQ(MessageOf([&] { manager.GetServiceByName("QTA_TALVORA"); }), "Service not found");
  // With two services the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(MessageOf([&] { manager.GetService(2); }), "Index out of bounds");
  EXPECT_EQ(MessageOf([&] { manager.GetService(-1); }), "Index out of bounds");
  // Machine name and locking permission are fixed while the manager is active, which is why the
  // second manager below is configured before it is activated.
  EXPECT_EQ(MessageOf([&] { manager.SetMachineName("other"); }), "Cannot change machine name while active");
  EXPECT_EQ(MessageOf([&] { manager.SetAllowLocking(true); }), "Cannot change allow locking while active");

  EXPECT_EQ(service.StartType(), TServiceStartup::ssAutomatic);
  EXPECT_TRUE(service.OwnProcess());
  EXPECT_FALSE(service.Interactive());
  EXPECT_EQ(service.BinaryPath(), env.dir().file("sleeper.sh"));
  EXPECT_EQ(service.State(), TServiceState::ssStopped);
  // Dependents are found from the other side: "Dependent" names this service among its own
  // dependencies, and nothing is stored here about it.
  ASSERT_EQ(service.DependentCount(), 1);
  EXPECT_EQ(service.GetDependent(0).ServiceName(), "Dependent");
  EXPECT_EQ(MessageOf([&] { service.GetDependent(1); }), "Index out of bounds");
  // Changing the start type needs the service database lock, which a manager may take only if
  // locking was allowed beforehand.
  EXPECT_EQ(MessageOf([&] { service.SetStartType(TServiceStartup::ssManual); }),
            "Locking of the service manager not allowed!");

  TServiceManager locking;
  locking.SetAllowLocking(true);
  locking.SetActive(true);
  locking.GetServiceByName("QTA_TALVORA_Service").SetStartType(TServiceStartup::ssDisabled);
  // Read through the control layer and not through the manager, so this proves that the change
  // reached the stored definition.
  EXPECT_EQ(svc::QueryServiceConfig("QTA_TALVORA_Service").startType, svc::SERVICE_DISABLED);
}

TEST(ServiceManagerTest, StatesFromTheListUnlessLive) {
  TestEnvironment env;
  DefineSleeper(env, "S");
  // The status must exist before the manager becomes active, because building the list copies the
  // state and the accepted controls into each entry.
  WriteState("S", svc::SERVICE_RUNNING, 0);
  TServiceManager manager;
  manager.SetActive(true);
  TServiceInfo& service = manager.GetServiceByName("S");
  EXPECT_EQ(service.State(), TServiceState::ssRunning);
  // Stop is not among the accepted controls: refused without contacting the service (it has no socket, so
  // contacting it would fail differently).
  EXPECT_EQ(MessageOf([&] { service.ServiceStop(true); }), "Service cannot be Stopped");
  EXPECT_EQ(MessageOf([&] { service.ServicePause(false); }), "Service cannot be paused");
  EXPECT_EQ(MessageOf([&] { service.ServiceContinue(false); }), "Service cannot be continued");
  // Only settled states can be requested; a pending one is something a service reports on its way.
  EXPECT_EQ(MessageOf([&] { service.SetState(TServiceState::ssStopPending); }),
            "Cannot set a transitional state in TServiceInfo.");

  // The stored status is now paused and accepts stop, but the entry still answers from the copy
  // taken when the list was built: running, with no control accepted. Only after SetLive(true) do
  // the same calls read the new status.
  WriteState("S", svc::SERVICE_PAUSED, svc::SERVICE_ACCEPT_STOP);
  EXPECT_EQ(service.State(), TServiceState::ssRunning);
  EXPECT_FALSE(service.Accepts().Contains(TServiceAccept::saStop));
  service.SetLive(true);
  EXPECT_EQ(service.State(), TServiceState::ssPaused);
  EXPECT_TRUE(service.Accepts().Contains(TServiceAccept::saStop));
  EXPECT_FALSE(service.Accepts().Contains(TServiceAccept::saPauseContinue));
  // 9 is not a defined service state. The entry is live by now, so State() meets the value and
  // throws instead of mapping it to some default.
  WriteState("S", 9, 0);
  EXPECT_EQ(MessageOf([&] { service.State(); }), "Service State unknown");
}

// Starts the sleeper with a waiting start; each sleep reports the next status from rounds.
struct WaitRun {
  std::vector<milliseconds> slept;
  std::string error;
};

// Drives the waiting start without real delays: each sleep is recorded and then publishes the next
// round, so the manager finds that status when it looks again. Once the rounds run out the status
// stays as it is, which the manager sees as a service making no progress.
WaitRun StartAndWait(const std::vector<std::pair<uint32_t, uint32_t>>& rounds /* state, check point */,
                     uint32_t waitHint) {
  TServiceManager manager;
  manager.SetActive(true);
  WaitRun run;
  size_t round = 0;
  manager.SetSleep([&](milliseconds duration) {
    run.slept.push_back(duration);
    // The pid of the spawned sleeper is carried over into the new status; a missing or dead pid
    // would make the service read as stopped in the middle of the wait.
    const int pid = svc::QueryServiceStatus("S").pid;
    if (round < rounds.size()) {
      WriteState("S", rounds[round].first, 0, rounds[round].second, waitHint, pid);
      ++round;
    }
  });
  run.error = MessageOf([&] { manager.GetServiceByName("S").ServiceStart(true); });
  const int pid = svc::QueryServiceStatus("S").pid;
  // The check matters: kill with pid 0 would signal the test's own process group. A stopped
  // service reports pid 0.
  if (pid > 0) ::kill(pid, SIGKILL);
  return run;
}

TEST(ServiceManagerTest, WaitingStartFollowsTheCheckPoint) {
  TestEnvironment env;
  DefineSleeper(env, "S");
  // The start is pending with the spawner's hint; then the service advances twice with a hint of 0.
  const WaitRun progress =
      StartAndWait({{svc::SERVICE_START_PENDING, 1}, {svc::SERVICE_START_PENDING, 2}, {svc::SERVICE_RUNNING, 2}}, 0);
  EXPECT_EQ(progress.error, "");
  // One sleep precedes each round: 1000 ms on the spawner's hint, then 5000 ms after check point 1
  // and again after check point 2, both with hint 0. The third round reports running and ends the
  // wait.
  ASSERT_EQ(progress.slept.size(), 3u);
  EXPECT_EQ(progress.slept[0], milliseconds(1000));
  EXPECT_EQ(progress.slept[1], milliseconds(5000));  // a zero hint sleeps 5000 ms
  EXPECT_EQ(progress.slept[2], milliseconds(5000));
  // The killed sleeper must read as stopped before the next run, or that start would be refused as
  // already running.
  ASSERT_TRUE(WaitFor([] { return svc::QueryServiceStatus("S").currentState == svc::SERVICE_STOPPED; }));

  // With no rounds the status is unchanged after the first sleep, so the wait gives up after that
  // single sleep.
  const WaitRun stuck = StartAndWait({}, 0);
  EXPECT_EQ(stuck.error, "Service did not react within timeframe given");
  EXPECT_EQ(stuck.slept.size(), 1u);
  ASSERT_TRUE(WaitFor([] { return svc::QueryServiceStatus("S").currentState == svc::SERVICE_STOPPED; }));

  std::vector<std::pair<uint32_t, uint32_t>> endless;
  // 700 advancing check points outnumber the 600 sleeps allowed, so it is the limit that ends this
  // wait and not a lack of progress.
  for (uint32_t checkPoint = 1; checkPoint <= 700; ++checkPoint)
    endless.emplace_back(svc::SERVICE_START_PENDING, checkPoint);
  const WaitRun forever = StartAndWait(endless, 1);
  EXPECT_EQ(forever.error, "Service did not react within timeframe given");
  EXPECT_EQ(forever.slept.size(), 600u);  // progress without arrival is not waited for without end
  ASSERT_TRUE(WaitFor([] { return svc::QueryServiceStatus("S").currentState == svc::SERVICE_STOPPED; }));

  // The first round moves the check point to 1, so waiting goes on, now for the 250 ms of the
  // hint. The second round repeats check point 1, which counts as no progress and ends the wait
  // after two sleeps.
  const WaitRun hinted = StartAndWait({{svc::SERVICE_START_PENDING, 1}, {svc::SERVICE_START_PENDING, 1}}, 250);
  EXPECT_EQ(hinted.error, "Service did not react within timeframe given");
  ASSERT_EQ(hinted.slept.size(), 2u);
  EXPECT_EQ(hinted.slept[1], milliseconds(250));
}

TEST(ServiceManagerTest, StartsAndStopsTheRealServiceWaiting) {
  test::ServiceSandbox box;
  TServiceManager manager;
  manager.SetActive(true);
  TServiceInfo& service = manager.GetServiceByName(std::string(test::ServiceSandbox::ServiceName));
  service.ServiceStart(true);
  // The entry is not live, so a waiting start must itself leave the reached state and the accepted
  // controls in the entry; the stop below depends on saStop being there.
  EXPECT_EQ(service.State(), TServiceState::ssRunning);
  EXPECT_TRUE(service.Accepts().Contains(TServiceAccept::saStop));
  // The log is polled because the service writes it from its own process, at its own pace.
  ASSERT_TRUE(WaitFor([&] { return box.Log().find("QTA_TALVORA: Start - V.3.3.0") != std::string::npos; }));
  service.ServiceStop(true);
  EXPECT_EQ(service.State(), TServiceState::ssStopped);
  EXPECT_NE(box.Log().find(" - Service Stopped"), std::string::npos);
  // A fresh list sees the same.
  TServiceManager fresh;
  fresh.SetActive(true);
  EXPECT_EQ(fresh.GetServiceByName("qta_talvora_service").State(), TServiceState::ssStopped);
}

TEST(ServiceManagerTest, CreateAndDeleteRunQtaSc) {
  TestEnvironment env;
  // Path and display name are quoted so that spaces inside them do not split the argument when the
  // command line is taken apart.
  EXPECT_EQ(TServiceManager::CreateServiceParameters("QTA_TALVORA_Service", "NORVANE-QTA - FACTORIAL To Hanvon FaceID",
                                                     "/opt/qta/QTA_TALVORA"),
            " CREATE QTA_TALVORA_Service binPath=\"/opt/qta/QTA_TALVORA\" start=auto "
            "DisplayName=\"NORVANE-QTA - FACTORIAL To Hanvon FaceID\"");
  EXPECT_EQ(TServiceManager::DeleteServiceParameters("S"), " DELETE S");
  TServiceManager manager;
  {
    // This folder does not exist, so no program can be found through PATH. The block ends the
    // override before the real folder is set below.
    PathWithBin path(env.dir().file("nothing-here"));
    manager.CreateService("Quiet", "Quiet", "/opt/x");  // qta-sc cannot be started: no error
  }
  EXPECT_THROW(svc::QueryServiceConfig("Quiet"), svc::ScmError);

  PathWithBin path(std::filesystem::path(test::BinPath("qta-sc")).parent_path().string());
  manager.CreateService("My_Service", "My - Display", "/opt/my folder/prog");
  const svc::ServiceConfig config = svc::QueryServiceConfig("My_Service");
  EXPECT_EQ(config.startType, svc::SERVICE_AUTO_START);
  EXPECT_EQ(config.displayName, "My - Display");
  // Compared after splitting, so the test does not depend on how the path is quoted in the
  // definition; what counts is that the space does not break it into two arguments.
  EXPECT_EQ(svc::SplitCommandLine(config.binaryPath), std::vector<std::string>{"/opt/my folder/prog"});
  manager.CreateService("My_Service", "Again", "/opt/y");  // qta-sc refuses; its exit status is ignored
  EXPECT_EQ(svc::QueryServiceConfig("My_Service").displayName, "My - Display");
  manager.DeleteService("My_Service");
  EXPECT_THROW(svc::QueryServiceConfig("My_Service"), svc::ScmError);
}

TEST(ThreadGestioServeiTest, CreateUsesTheCurrentFolderAndFailuresStayWithTheThread) {
  TestEnvironment env;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters FACTORIAL T&&A Service >>", 1,
                  AppKind::Settings);
  PathWithBin path(std::filesystem::path(test::BinPath("qta-sc")).parent_path().string());
  const auto saved = std::filesystem::current_path();
  // The create action takes the program's folder from the current folder, so the test moves into
  // its private one. It moves back before that folder goes away with env.
  std::filesystem::current_path(env.dir().path());
  std::atomic<int> completions = 0;
  {
    TThreadGestioServei create("create", [&](TThreadGestioServei& self) { ++completions; });
    // The outcome may be read only after the thread has finished; an empty text means that the
    // action did not throw.
    create.WaitFor();
    EXPECT_EQ(create.FatalException(), "");
  }
  std::filesystem::current_path(saved);
  const svc::ServiceConfig config = svc::QueryServiceConfig("QTA_TALVORA_Service");
  EXPECT_EQ(config.binaryPath, env.dir().path() + "/QTA_TALVORA");
  EXPECT_EQ(config.displayName, "NORVANE-QTA - FACTORIAL To Hanvon FaceID");

  TThreadGestioServei stop("stop", [&](TThreadGestioServei& self) { ++completions; });
  stop.WaitFor();
  // The service was just created and never started, so it accepts no stop. The exception is kept
  // as text in the thread and does not reach the caller.
  EXPECT_EQ(stop.FatalException(), "Service cannot be Stopped");
  // The completion callback runs after a failed action as well as after a successful one.
  EXPECT_EQ(completions, 2);
}

}  // namespace
}  // namespace qta

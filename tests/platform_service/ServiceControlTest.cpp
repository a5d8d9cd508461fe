// Service definitions in the hive and run state in the run folder, through the real hive and real processes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/service/ServiceControl.h"
#include "tests/support/TestSupport.h"

namespace qta::svc {
namespace {

using test::ReadFile;
using test::TestEnvironment;
using test::WaitFor;

// A program that records its arguments and pid, then waits to be killed.
std::string SleeperScript(const test::TempDir& dir) {
  std::string path = dir.file("sleeper.sh");
  // The arguments are written before exec, and exec keeps the pid, so the pid in the service
  // status can be used to inspect and kill the sleeper itself.
  test::WriteFile(path, "#!/bin/sh\necho \"$@\" > \"" + dir.file("args") + "\"\nexec sleep 60\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Returns the code of a ScmError, or 0 when the call succeeds. Other exceptions are let through
// and fail the test.
long ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ScmError& e) {
    return e.code();
  }
  return 0;
}

TEST(ServiceDefinitionTest, CreateQueryEnumerateDelete) {
  TestEnvironment env;
  ServiceConfig config;
  config.startType = SERVICE_AUTO_START;
  // The quotes belong to the stored command line and must come back unchanged; they are resolved
  // only when the line is split for a start.
  config.binaryPath = "\"/opt/with space/prog\" -x";
  config.displayName = "Alpha service";
  CreateServiceDefinition("Alpha", config);
  ServiceConfig beta;
  beta.binaryPath = "/opt/beta";
  // Written in lower case on purpose: the dependency must still be found when the dependents of
  // "Alpha" are listed.
  beta.dependencies = {"alpha"};
  CreateServiceDefinition("Beta", beta);
  // A settings folder beside the services is no service.
  reg::HKEY key = nullptr;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\SomeFolder",
                                reg::KEY_ALL_ACCESS, &key),
            reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);

  // Service names are unique without regard to case.
  EXPECT_EQ(ErrorOf([&] { CreateServiceDefinition("ALPHA", config); }), ERROR_SERVICE_EXISTS);
  const ServiceConfig read = QueryServiceConfig("Alpha");
  EXPECT_EQ(read.startType, SERVICE_AUTO_START);
  EXPECT_EQ(read.binaryPath, config.binaryPath);
  EXPECT_EQ(read.displayName, "Alpha service");
  // No display name was given for Beta, so the service name stands in for it.
  EXPECT_EQ(QueryServiceConfig("Beta").displayName, "Beta");

  const auto services = EnumServices();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].name, "Alpha");
  // Nothing has been started, and a service without a recorded status counts as stopped.
  EXPECT_EQ(services[0].status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(EnumDependentServices("Alpha"), std::vector<std::string>{"Beta"});

  ChangeServiceStartType("Beta", SERVICE_DISABLED);
  EXPECT_EQ(QueryServiceConfig("Beta").startType, SERVICE_DISABLED);
  EXPECT_EQ(ErrorOf([] { StartService("Beta"); }), ERROR_SERVICE_DISABLED);

  DeleteServiceDefinition("Alpha");
  EXPECT_EQ(ErrorOf([] { QueryServiceConfig("Alpha"); }), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(ErrorOf([] { DeleteServiceDefinition("Alpha"); }), ERROR_SERVICE_DOES_NOT_EXIST);
  // The bare folder is no service for a direct query either, just as it was left out of the list.
  EXPECT_EQ(ErrorOf([] { QueryServiceConfig("SomeFolder"); }), ERROR_SERVICE_DOES_NOT_EXIST);
  // A name that could lead out of the run folder is refused as invalid before it is looked up,
  // hence the different code.
  EXPECT_EQ(ErrorOf([] { QueryServiceStatus("../escape"); }), ERROR_INVALID_SERVICE_NAME);
}

TEST(ServiceRunStateTest, StatusOfAGoneProcessReadsStopped) {
  TestEnvironment env;
  const pid_t child = ::fork();
  // _exit ends the child at once, without running the exit handlers or flushing the buffers it
  // inherited from the test program.
  if (child == 0) ::_exit(0);
  ServiceStatus running;
  running.currentState = SERVICE_RUNNING;
  running.controlsAccepted = SERVICE_ACCEPT_STOP;
  running.pid = child;
  WriteServiceStatus("Gone", running);
  // Still a zombie of this process: it counts as gone all the same.
  ASSERT_TRUE(WaitFor([&] { return !ProcessAlive(child); }));
  // The stored status still says running; stopped and pid 0 are worked out on reading, from the
  // process being gone. The child is reaped only afterwards, so its pid cannot be reused by
  // another process during these checks.
  EXPECT_EQ(QueryServiceStatus("Gone").currentState, SERVICE_STOPPED);
  EXPECT_EQ(QueryServiceStatus("Gone").pid, 0);
  ::waitpid(child, nullptr, 0);

  running.pid = static_cast<int>(::getpid());
  WriteServiceStatus("Alive", running);
  const ServiceStatus alive = QueryServiceStatus("Alive");
  EXPECT_EQ(alive.currentState, SERVICE_RUNNING);
  EXPECT_EQ(alive.controlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(QueryServiceStatus("NeverStarted").currentState, SERVICE_STOPPED);
  // Reading the status of an unknown service gives stopped, but sending it a control is an error.
  EXPECT_EQ(ErrorOf([] { ControlService("NeverStarted", SERVICE_CONTROL_STOP); }), ERROR_SERVICE_NOT_ACTIVE);
}

TEST(ServiceRunStateTest, StartSpawnsImagePathDetachedWithTheFlag) {
  TestEnvironment env;
  ServiceConfig config;
  config.binaryPath = SleeperScript(env.dir()) + " first";
  CreateServiceDefinition("Sleeper", config);
  StartService("Sleeper");
  const int pid = QueryServiceStatus("Sleeper").pid;
  ASSERT_GT(pid, 0);
  // Polled because StartService returns before the script has written its file. The flag comes
  // after the arguments of the stored command line, giving "first", a space and the flag.
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(env.dir().file("args")) == std::string("first ") + StartedByControlFlag + "\n"; }));
  // The script never reports a status, so the pending state recorded by the start remains.
  EXPECT_EQ(QueryServiceStatus("Sleeper").currentState, SERVICE_START_PENDING);
  // A session of its own keeps the service apart from the terminal and the signals of whoever
  // started it.
  EXPECT_NE(::getsid(pid), ::getsid(0));
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1").string(), "/dev/null");
  // A service that is still pending already counts as running, so a second start cannot spawn
  // another process.
  EXPECT_EQ(ErrorOf([] { StartService("Sleeper"); }), ERROR_SERVICE_ALREADY_RUNNING);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([] { return QueryServiceStatus("Sleeper").currentState == SERVICE_STOPPED; }));

  config.binaryPath = env.dir().file("missing-program");
  CreateServiceDefinition("Missing", config);
  // The definition is accepted without looking for the program; its absence shows only at the
  // start.
  EXPECT_EQ(ErrorOf([] { StartService("Missing"); }), ERROR_FILE_NOT_FOUND);
}

TEST(ServiceRunStateTest, DatabaseLockIsExclusive) {
  TestEnvironment env;
  DatabaseLock held;
  // The lock excludes a second holder even within the same process, and the attempt fails at once
  // instead of waiting.
  EXPECT_EQ(ErrorOf([] { DatabaseLock second; }), ERROR_SERVICE_DATABASE_LOCKED);
}

TEST(CommandLineTest, SplitsLikeThePlatform) {
  // Quotes are removed and keep spaces together, even when they open in the middle of a word:
  // binPath="/a b/c" becomes the single argument binPath=/a b/c. Tabs separate like spaces, outer
  // blanks yield nothing, and an empty pair of quotes yields an empty argument.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/opt/qta/QTA_TALVORA", {"/opt/qta/QTA_TALVORA"}},
      {"\"/opt/my qta/QTA_TALVORA\" --x", {"/opt/my qta/QTA_TALVORA", "--x"}},
      {" CREATE S binPath=\"/a b/c\" start=auto DisplayName=\"N - T\"",
       {"CREATE", "S", "binPath=/a b/c", "start=auto", "DisplayName=N - T"}},
      {"  a\t\"\"  b ", {"a", "", "b"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SplitCommandLine(text), expected) << text;
}

}  // namespace
}  // namespace qta::svc

// The service-control layer where systemd manages the services: units written from the hive's definitions,
// every action through systemctl (a fake one on PATH that records its calls and keeps a state per unit), states
// mapped from systemd's, and the generated unit as systemd-analyze reads it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceFolders.h"
#include "platform/service/SystemdControl.h"
#include "platform/service/SystemdUnit.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

namespace fs = std::filesystem;
using test::BinPath;
using test::ReadFile;
using test::RunProcess;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives the code of the ScmError a call throws, or 0 when it returns normally, so expecting an
// error code also fails when nothing was thrown. An exception of another type passes through and
// fails the test.
long CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const svc::ScmError& e) {
    return e.code();
  }
  return 0;
}

// A final line break adds no empty entry, and empty text gives an empty list, which is what the
// checks for "no calls" rest on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Points the layer at systemd and keeps everything it touches in the temporary folder: the units
// it writes, the packaged units and the state of the fake systemctl. Programs started by a test
// inherit the same settings.
class SystemdTest : public ::testing::Test {
 protected:
  SystemdTest()
      : bin_(env_.dir().file("bin")),
        state_(env_.dir().file("systemctl")),
        units_(env_.dir().file("units")),
        scoped_({{"QTA_SYSTEMD", "1"},
                 {"QTA_SYSTEMD_UNIT_DIR", units_},
                 {"QTA_SYSTEMD_PACKAGE_UNIT_DIR", env_.dir().file("packaged")},
                 {"FAKE_SYSTEMCTL_STATE", state_},
                 {"PATH", bin_ + ":" + std::string(std::getenv("PATH"))}}) {
    // The folder for packaged units is named in the environment but not created, so a test that
    // wants a packaged unit makes it first.
    fs::create_directories(bin_);
    fs::create_directories(state_);
    // The link has to be called systemctl: bin_ stands first in PATH, so a search by name finds it
    // before a real one, while the rest of PATH still serves the other tools.
    fs::create_symlink(test::SourcePath("tests/platform_service/fake-systemctl"), bin_ + "/systemctl");
  }

  // The calls systemctl got since the last look.
  std::vector<std::string> Calls() {
    auto calls = Lines(ReadFile(state_ + "/calls"));
    // Removing the record makes the next look start from nothing. Tests also call Calls() without
    // using the result, to drop calls that do not matter to the next check.
    fs::remove(state_ + "/calls");
    return calls;
  }
  // Looks only where the layer writes its units, not in the folder of packaged ones.
  std::string Unit(const std::string& name) { return ReadFile(units_ + "/" + name + ".service"); }
  // An executable that the layer accepts as ImagePath (systemd is fake: it never runs).
  std::string Program() {
    // The path is the same on each call, so services made in one test share one program file.
    std::string path = env_.dir().file("prog");
    test::WriteFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // The order of the members matters: the paths are built from env_, and scoped_ is built from the
  // paths. Destruction runs backwards, so scoped_ goes before the folder its values point into.
  test::TestEnvironment env_;
  std::string bin_, state_, units_;
  test::ScopedEnv scoped_;
};

TEST_F(SystemdTest, CreateWritesAndEnablesTheUnitAndDeleteRemovesIt) {
  svc::ServiceConfig config;
  config.startType = svc::SERVICE_AUTO_START;
  // The quotes keep the path with its space in one piece. The folder part, "/opt/qta 1/", comes
  // back in ReadWritePaths.
  config.binaryPath = "\"/opt/qta 1/QTA_TALVORA\"";
  // systemd expands % specifiers in a unit, so a literal percent sign has to be doubled: 100% is
  // written as 100%%.
  config.displayName = "Sync at 100%";
  svc::CreateServiceDefinition("QTA_X", config);
  EXPECT_THAT(Calls(), ElementsAre("daemon-reload", "enable QTA_X.service"));
  const std::string unit = Unit("QTA_X");
  for (const char* line :
       {"Description=Sync at 100%%\n", "ExecStart=\"/opt/qta 1/QTA_TALVORA\" \"--scm-systemd\"\n", "Type=notify\n",
        "Restart=on-failure\n", "TimeoutStopSec=150s\n", "ProtectSystem=strict\n", "ProtectHome=yes\n",
        "NoNewPrivileges=yes\n", "StateDirectory=qta\n", "RuntimeDirectory=qta-scm\n",
        "ReadWritePaths=-\"/opt/qta 1/\"\n", "WantedBy=multi-user.target\n"})
    EXPECT_THAT(unit, HasSubstr(line));
  // The hive keeps the definition the programs read.
  EXPECT_EQ(svc::QueryServiceConfig("QTA_X").binaryPath, config.binaryPath);
  // The duplicate is refused before systemctl is involved, as the empty list of calls shows.
  EXPECT_EQ(CodeOf([&] { svc::CreateServiceDefinition("QTA_X", config); }), svc::ERROR_SERVICE_EXISTS);
  EXPECT_TRUE(Calls().empty());

  svc::ChangeServiceStartType("QTA_X", svc::SERVICE_DEMAND_START);
  // A change of the start type only switches the enablement; there is no daemon-reload.
  EXPECT_THAT(Calls(), ElementsAre("disable QTA_X.service"));

  svc::DeleteServiceDefinition("QTA_X");
  // The show asks for the state first. This unit is not running, so no stop follows; the
  // daemon-reload makes systemd drop the removed unit.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("show QTA_X.service"), "disable QTA_X.service", "daemon-reload"));
  EXPECT_FALSE(fs::exists(units_ + "/QTA_X.service"));
  EXPECT_EQ(CodeOf([] { svc::QueryServiceConfig("QTA_X"); }), svc::ERROR_SERVICE_DOES_NOT_EXIST);
}

// A refused creation must leave nothing in the hive either, or programs would list a service that
// systemd has no unit for.
TEST_F(SystemdTest, AUnitSystemdCannotTakeLeavesNoDefinition) {
  svc::ServiceConfig config;
  config.binaryPath = "relative/QTA_TALVORA";
  EXPECT_EQ(CodeOf([&] { svc::CreateServiceDefinition("QTA_Y", config); }), svc::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CodeOf([] { svc::QueryServiceConfig("QTA_Y"); }), svc::ERROR_SERVICE_DOES_NOT_EXIST);
  // The path is valid now, so only the space in the name can be the reason for the second refusal.
  config.binaryPath = "/opt/qta/QTA_TALVORA";
  EXPECT_EQ(CodeOf([&] { svc::CreateServiceDefinition("QTA Y", config); }), svc::ERROR_INVALID_SERVICE_NAME);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SystemdTest, StartQueryAndStopGoThroughSystemctl) {
  svc::ServiceConfig config;
  config.binaryPath = Program();
  svc::CreateServiceDefinition("QTA_S", config);
  // The configuration leaves startType at its default, which counts as a demand start.
  EXPECT_THAT(Calls(), ElementsAre("daemon-reload"));  // a demand start is not enabled at boot
  EXPECT_EQ(svc::QueryServiceStatus("QTA_S").currentState, svc::SERVICE_STOPPED);
  EXPECT_EQ(CodeOf([] { svc::ControlService("QTA_S", svc::SERVICE_CONTROL_STOP); }), svc::ERROR_SERVICE_NOT_ACTIVE);
  Calls();

  svc::StartService("QTA_S");
  // The show comes before the start, which is how a service that already runs is refused further
  // down.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("show QTA_S.service"), "start QTA_S.service"));
  const svc::ServiceStatus running = svc::QueryServiceStatus("QTA_S");
  EXPECT_EQ(running.currentState, svc::SERVICE_RUNNING);
  // No process is started here, so this number can only come from the fake systemctl.
  EXPECT_EQ(running.pid, 4242);
  // Pause is not among the accepted controls, which matches the refusal of SERVICE_CONTROL_PAUSE
  // below.
  EXPECT_EQ(running.controlsAccepted, svc::SERVICE_ACCEPT_STOP | svc::SERVICE_ACCEPT_SHUTDOWN);
  // The enumeration the settings program reads carries systemd's state.
  const auto entries = svc::EnumServices();
  // An ASSERT, because the next line reads the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].status.currentState, svc::SERVICE_RUNNING);
  EXPECT_EQ(CodeOf([] { svc::StartService("QTA_S"); }), svc::ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_EQ(CodeOf([] { svc::ControlService("QTA_S", svc::SERVICE_CONTROL_PAUSE); }),
            svc::ERROR_INVALID_SERVICE_CONTROL);
  Calls();

  EXPECT_EQ(svc::ControlService("QTA_S", svc::SERVICE_CONTROL_STOP).currentState, svc::SERVICE_STOPPED);
  // The first show finds out whether the service is active, the second supplies the returned
  // status. systemctl stop waits for the end of the job, so the answer is already stopped and not
  // stop pending.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("show"), "stop QTA_S.service", HasSubstr("show")));

  // This marker file tells the fake systemctl to fail the start of this unit; the layer reports
  // that as ERROR_SERVICE_NO_THREAD.
  test::WriteFile(state_ + "/QTA_S.service.refuse", "");
  const long refused = CodeOf([] { svc::StartService("QTA_S"); });
  EXPECT_EQ(refused, svc::ERROR_SERVICE_NO_THREAD);
  svc::ChangeServiceStartType("QTA_S", svc::SERVICE_DISABLED);
  // Drops the calls of the failed start and of the change, so that the last check sees only what
  // the start of a disabled service does: it is refused without asking systemctl.
  Calls();
  EXPECT_EQ(CodeOf([] { svc::StartService("QTA_S"); }), svc::ERROR_SERVICE_DISABLED);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SystemdTest, StartWritesTheUnitOfADefinitionMadeWithoutSystemd) {
  svc::ServiceConfig config;
  config.binaryPath = Program();
  {
    // Within this block the layer works without systemd, so creation stores the definition in the
    // hive and writes no unit. After the block the fixture's setting applies again.
    test::ScopedEnv embedded(test::EnvValues{{"QTA_SYSTEMD", "0"}});
    svc::CreateServiceDefinition("QTA_OLD", config);
  }
  EXPECT_TRUE(Calls().empty());
  svc::StartService("QTA_OLD");
  EXPECT_THAT(Unit("QTA_OLD"), HasSubstr("ExecStart=\"" + config.binaryPath + "\" \"--scm-systemd\""));
  // The unit is written on the way to the start, and systemd must reload before it can start a
  // unit it has not read. Nothing is enabled, since this is a demand start.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("show"), "daemon-reload", "start QTA_OLD.service"));
}

TEST(SystemdStates, MapOntoTheStatesTheProgramsShow) {
  struct Case {
    const char* active;
    const char* sub;
    const char* result;
    const char* execStatus;
    uint32_t state;
    uint32_t win32Exit;
    uint32_t serviceExit;
  };
  // Only an exit code is passed on as the service's own code: exit-code with 2 gives
  // ERROR_SERVICE_SPECIFIC_ERROR and 2. A signal or core dump gives ERROR_PROCESS_ABORTED and 0,
  // so the signal number is not mistaken for an exit status.
  const Case cases[] = {
      {"active", "running", "success", "0", svc::SERVICE_RUNNING, 0, 0},
      {"reloading", "reload", "success", "0", svc::SERVICE_RUNNING, 0, 0},
      {"activating", "start", "success", "0", svc::SERVICE_START_PENDING, 0, 0},
      // The program ended and systemd waits to start it again: nothing runs.
      {"activating", "auto-restart", "exit-code", "1", svc::SERVICE_STOPPED, svc::ERROR_SERVICE_SPECIFIC_ERROR, 1},
      {"activating", "auto-restart", "signal", "9", svc::SERVICE_STOPPED, svc::ERROR_PROCESS_ABORTED, 0},
      {"deactivating", "stop-sigterm", "success", "0", svc::SERVICE_STOP_PENDING, 0, 0},
      {"inactive", "dead", "success", "0", svc::SERVICE_STOPPED, 0, 0},
      {"failed", "failed", "exit-code", "2", svc::SERVICE_STOPPED, svc::ERROR_SERVICE_SPECIFIC_ERROR, 2},
      {"failed", "failed", "signal", "9", svc::SERVICE_STOPPED, svc::ERROR_PROCESS_ABORTED, 0},
      {"failed", "failed", "core-dump", "11", svc::SERVICE_STOPPED, svc::ERROR_PROCESS_ABORTED, 0},
      {"", "", "", "", svc::SERVICE_STOPPED, 0, 0},  // systemctl said nothing
  };
  for (const Case& c : cases) {
    // MainPID is 77 in all the cases, also the stopped ones, to show that the mapping drops a
    // process id when the state is stopped.
    const auto status = svc::systemd::StatusFromProperties({{"ActiveState", c.active},
                                                            {"SubState", c.sub},
                                                            {"Result", c.result},
                                                            {"ExecMainStatus", c.execStatus},
                                                            {"MainPID", "77"}});
    SCOPED_TRACE(std::string(c.active) + "/" + c.sub + "/" + c.result);
    EXPECT_EQ(status.currentState, c.state);
    EXPECT_EQ(status.win32ExitCode, c.win32Exit);
    EXPECT_EQ(status.serviceSpecificExitCode, c.serviceExit);
    EXPECT_EQ(status.pid, c.state == svc::SERVICE_STOPPED ? 0 : 77);
  }
}

TEST(SystemdStates, SayHowAFailedRunEnded) {
  using Properties = std::map<std::string, std::string>;
  // ExecMainCode uses the kernel's child codes: 1 for a normal exit, 2 for an end by signal, which
  // decides how ExecMainStatus is read. The time-out case carries neither, so its text must come
  // from Result alone. A Result of success gives no text.
  const std::pair<Properties, std::string> cases[] = {
      {{{"ActiveState", "activating"},
        {"SubState", "auto-restart"},
        {"Result", "signal"},
        {"ExecMainCode", "2"},
        {"ExecMainStatus", "9"}},
       "the program was ended by signal 9 (SIGKILL); systemd starts it again shortly"},
      {{{"ActiveState", "failed"},
        {"SubState", "failed"},
        {"Result", "exit-code"},
        {"ExecMainCode", "1"},
        {"ExecMainStatus", "2"}},
       "the program exited with status 2"},
      {{{"ActiveState", "failed"}, {"SubState", "failed"}, {"Result", "timeout"}}, "systemd's time-out ran out"},
      {{{"ActiveState", "activating"}, {"SubState", "start"}, {"Result", "success"}}, ""},
      {{{"ActiveState", "inactive"}, {"SubState", "dead"}, {"Result", "success"}}, ""},
  };
  for (const auto& [properties, text] : cases) EXPECT_EQ(svc::systemd::FailureText(properties), text);
}

// The package's own unit: Create and Delete enable and disable it, and a running service is stopped first.
TEST_F(SystemdTest, APackagedUnitIsEnabledAndDisabledNeverWritten) {
  const std::string packaged = env_.dir().file("packaged");
  fs::create_directories(packaged);
  // The file must be there before the service is created, because its presence decides that the
  // layer writes no unit of its own.
  test::WriteFile(packaged + "/QTA_PKG.service", "[Service]\nExecStart=/bin/true\n");
  svc::ServiceConfig config;
  config.startType = svc::SERVICE_AUTO_START;
  config.binaryPath = Program();
  svc::CreateServiceDefinition("QTA_PKG", config);
  // Nothing was written, so there is no daemon-reload before the enable.
  EXPECT_THAT(Calls(), ElementsAre("enable QTA_PKG.service"));
  EXPECT_FALSE(fs::exists(units_ + "/QTA_PKG.service"));

  svc::StartService("QTA_PKG");
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("show"), "start QTA_PKG.service"));
  svc::DeleteServiceDefinition("QTA_PKG");
  // The service runs this time, so a stop comes before the disable. The packaged file stays, hence
  // no daemon-reload at the end.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("show"), "stop QTA_PKG.service", "disable QTA_PKG.service"));
  EXPECT_TRUE(fs::exists(packaged + "/QTA_PKG.service"));
  // The status comes from systemd, which still has the packaged unit, while the configuration
  // comes from the hive, where the definition is gone.
  EXPECT_EQ(svc::QueryServiceStatus("QTA_PKG").currentState, svc::SERVICE_STOPPED);
  EXPECT_EQ(CodeOf([] { svc::QueryServiceConfig("QTA_PKG"); }), svc::ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(SystemdUnitText, FollowsWhereTheProgramAndItsFilesLive) {
  // All three variables would end up in the unit, so values from the shell that runs the tests are
  // kept out.
  test::ScopedEnv plain(
      {{"QTA_REGISTRY", std::nullopt}, {"QTA_SCM_RUNDIR", std::nullopt}, {"QTA_DEPLOYMENT", std::nullopt}});
  svc::ServiceConfig config;
  // A program under /usr keeps its files in systemd's own folders below /var, so the unit needs no
  // extra writable path. An empty CapabilityBoundingSet leaves the service no capabilities.
  config.binaryPath = "/usr/lib/qta/QTA_TALVORA";
  std::string unit = svc::UnitText("QTA_P", config);
  EXPECT_THAT(unit, HasSubstr("LogsDirectory=qta\n"));
  EXPECT_THAT(unit, Not(HasSubstr("ReadWritePaths=")));
  EXPECT_THAT(unit, Not(HasSubstr("Environment=")));
  EXPECT_THAT(unit, HasSubstr("PrivateTmp=yes\n"));
  EXPECT_THAT(unit, HasSubstr("CapabilityBoundingSet=\n"));
  EXPECT_EQ(svc::StateFolderFor("/usr/lib/qta/"), "/var/lib/qta/");
  EXPECT_EQ(svc::LogsFolderFor("/usr/lib/qta/"), "/var/log/qta/");

  config.binaryPath = "/home/ana/qta/QTA_TALVORA --x=\"a$b\\\"";
  unit = svc::UnitText("QTA_P", config);
  EXPECT_THAT(unit, HasSubstr("ExecStart=\"/home/ana/qta/QTA_TALVORA\" \"--x=a$$b\\\\\" \"--scm-systemd\"\n"));
  EXPECT_THAT(unit, HasSubstr("ReadWritePaths=-\"/home/ana/qta/\"\n"));
  // With ProtectHome=yes the program's own folder would be hidden, so a program in a home gets
  // read-only, and ReadWritePaths opens just its folder. The leading minus lets systemd ignore a
  // path that does not exist.
  EXPECT_THAT(unit, HasSubstr("ProtectHome=read-only\n"));
  EXPECT_THAT(unit, HasSubstr("CapabilityBoundingSet=CAP_DAC_OVERRIDE\n"));
  EXPECT_THAT(unit, Not(HasSubstr("LogsDirectory=")));
  EXPECT_EQ(svc::StateFolderFor("/home/ana/qta/"), "/home/ana/qta/");
  EXPECT_EQ(svc::LogsFolderFor("/home/ana/qta/"), "/home/ana/qta/logs/");

  {
    // systemd does not hand the caller's environment to a service, so these settings have to be
    // written into the unit.
    test::ScopedEnv hive(test::EnvValues{{"QTA_REGISTRY", "/tmp/t 1/hklm.db"}, {"QTA_DEPLOYMENT", "d/q.ini"}});
    unit = svc::UnitText("QTA_P", config);
    EXPECT_THAT(unit, HasSubstr("Environment=\"QTA_REGISTRY=/tmp/t 1/hklm.db\"\n"));
    // The unit runs in "/": a relative path is made absolute here.
    EXPECT_THAT(unit, HasSubstr("Environment=\"QTA_DEPLOYMENT=" + fs::current_path().string() + "/d/q.ini\"\n"));
    EXPECT_THAT(unit, HasSubstr("ReadWritePaths=-\"/tmp/t 1/\"\n"));
    // The hive lies below /tmp here. A private /tmp would hide it from the service.
    EXPECT_THAT(unit, HasSubstr("PrivateTmp=no\n"));
  }
  // A line break inside the path would start a new line in the unit, so the whole path is refused.
  config.binaryPath = "/opt/qta/QTA_TALVORA\n--evil";
  EXPECT_EQ(CodeOf([&] { svc::UnitText("QTA_P", config); }), svc::ERROR_INVALID_PARAMETER);
}

// systemd's own reading of the unit made for the built service program.
TEST(SystemdUnitText, PassesSystemdAnalyze) {
  if (RunProcess({"/bin/sh", "-c", "command -v systemd-analyze"}).exitCode != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  test::TempDir dir;
  test::ScopedEnv plain(
      {{"QTA_REGISTRY", std::nullopt}, {"QTA_SCM_RUNDIR", std::nullopt}, {"QTA_DEPLOYMENT", std::nullopt}});
  svc::ServiceConfig config;
  // systemd wants an absolute path, and verify also checks that the program exists.
  config.binaryPath = fs::canonical(BinPath("QTA_TALVORA")).string();
  const std::string path = dir.file("QTA_TALVORA_Service.service");
  test::WriteFile(path, svc::UnitText("QTA_TALVORA_Service", config));

  // The path is passed as $0 and not pasted into the script, so it needs no escaping. Standard
  // error is merged because the complaints are written there.
  const auto verify = RunProcess({"/bin/sh", "-c", "systemd-analyze verify \"$0\" 2>&1", path});
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
  // A complaint can appear although the exit code is 0, so no line may name this unit. Messages
  // about other units on the machine do not count.
  EXPECT_THAT(verify.out, Not(HasSubstr("QTA_TALVORA_Service.service:"))) << verify.out;

  // The offline mode rates the file itself, so the unit need not be installed.
  const auto security =
      RunProcess({"/bin/sh", "-c", "systemd-analyze security --offline=true --no-pager \"$0\" 2>&1", path});
  ASSERT_EQ(security.exitCode, 0) << security.out;
  EXPECT_THAT(security.out, HasSubstr("Overall exposure level for QTA_TALVORA_Service.service"));
  // The last line of the report holds the overall rating; single settings further up may still be
  // rated badly.
  for (const char* rating : {" UNSAFE", " EXPOSED"})
    EXPECT_THAT(Lines(security.out).back(), Not(HasSubstr(rating))) << security.out;
}

// The command lines administrators use, through the same layer.
TEST_F(SystemdTest, QtaScAndTheInstallSwitchUseTheUnits) {
  const auto install = RunProcess({BinPath("QTA_TALVORA"), "/install"});
  ASSERT_EQ(install.exitCode, 0) << install.err;
  EXPECT_THAT(Unit("QTA_TALVORA_Service"),
              HasSubstr("ExecStart=\"" + fs::canonical(BinPath("QTA_TALVORA")).string() + "\" \"--scm-systemd\"\n"));
  // Read before qta-sc runs, since its calls are recorded in the same file. The install switch
  // makes an auto-start service, hence the enable.
  EXPECT_THAT(Calls(), ElementsAre("daemon-reload", "enable QTA_TALVORA_Service.service"));

  const std::string program = Program();
  // The option name with its equals sign and the value are two separate arguments, as with the
  // Windows sc command.
  ASSERT_EQ(RunProcess({BinPath("qta-sc"), "create", "QTA_C", "binPath=", program}).exitCode, 0);
  EXPECT_THAT(RunProcess({BinPath("qta-sc"), "query", "QTA_C"}).out, HasSubstr("STATE              : 1  STOPPED"));
  const auto start = RunProcess({BinPath("qta-sc"), "start", "QTA_C"});
  EXPECT_EQ(start.exitCode, 0) << start.err;
  EXPECT_THAT(start.out, HasSubstr("STATE              : 4  RUNNING"));
  EXPECT_THAT(start.out, HasSubstr("PID                : 4242"));
  EXPECT_THAT(RunProcess({BinPath("qta-sc"), "stop", "QTA_C"}).out, HasSubstr("STATE              : 1  STOPPED"));
  ASSERT_EQ(RunProcess({BinPath("qta-sc"), "delete", "QTA_C"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(units_ + "/QTA_C.service"));
}

}  // namespace
}  // namespace qta

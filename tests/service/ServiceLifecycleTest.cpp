// The real service program installed in a private hive and run folder, driven by qta-sc and its own command
// lines.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/service/ServiceControl.h"
#include "tests/support/ServiceSandbox.h"

namespace qta {
namespace {

using test::ServiceSandbox;
using test::WaitFor;

// Used by the helpers and lambdas below, which can name it without a capture because it is at
// namespace scope.
const std::string Name(ServiceSandbox::ServiceName);

// Reads the status anew on each call, so it can serve as a condition for WaitFor.
uint32_t State() { return svc::QueryServiceStatus(Name).currentState; }

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Follows one service through its whole life: installed, started, queried, stopped. The
// description changes on the way, from the text written by the installation to the one the running
// service puts there.
TEST(ServiceLifecycleTest, InstallStartStopThroughQtaSc) {
  ServiceSandbox box;
  EXPECT_EQ(box.Get("QTA_TALVORA_Service", "Description"), "QTA_TALVORA - PRE-INSTAL");
  EXPECT_EQ(box.Get("QTA_TALVORA_Service", "ImagePath"), box.program());

  const auto start = box.Sc({"start", Name});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  // The start command can return before the service is up, so the state is waited for rather than
  // read once.
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  // Kept from here because it is needed after the stop, to check that this very process has ended.
  const int pid = svc::QueryServiceStatus(Name).pid;
  EXPECT_TRUE(Contains(box.Sc({"query", Name}).out, "STATE              : 4  RUNNING"));
  // Waited for separately: reaching the running state doesn't promise that the start line is
  // already in the log.
  ASSERT_TRUE(WaitFor([&] { return Contains(box.Log(), "QTA_TALVORA: Start - V.3.3.0"); }));
  EXPECT_EQ(box.Get("QTA_TALVORA_Service", "Description"), "FACTORIAL To Hanvon FaceID - V.3.3.0");
  EXPECT_FALSE(Contains(box.Log(), "ERROR on"));
  EXPECT_NE(box.Sc({"start", Name}).exitCode, 0);  // already running

  const auto stop = box.Sc({"stop", Name});
  ASSERT_EQ(stop.exitCode, 0) << stop.err;
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
  // The stopped state is reported by the service itself, so the process may live on for a moment
  // after it.
  EXPECT_TRUE(WaitFor([&] { return !svc::ProcessAlive(pid); }));
  EXPECT_TRUE(Contains(box.Log(), " - Service Stopped\r\n"));
  EXPECT_TRUE(Contains(box.Sc({"query", Name}).out, "STATE              : 1  STOPPED"));
  EXPECT_EQ(svc::QueryServiceStatus(Name).win32ExitCode, 0u);
}

TEST(ServiceLifecycleTest, FailedStartStepIsLoggedAndTheServiceStillRunsAndStops) {
  ServiceSandbox box;
  // Stored as a number where text is expected, which makes one step of the start fail while the
  // program itself can still run.
  box.Set("QTA_LICENSE", "id_license", "dword", "5");  // not text: reading the client identifier fails
  ASSERT_EQ(box.Sc({"start", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([&] { return Contains(box.Log(), "QTA_TALVORA: ERROR on \"ServiceExecute: \""); }));
  // The error is logged but does not end the service, so it must still answer the stop below.
  EXPECT_EQ(State(), svc::SERVICE_RUNNING);
  // No task was registered, so none will ever run in this start.
  EXPECT_EQ(box.Get("QTA_TALVORA_CONF", "refresh-users-timer-periodically-next"), "");
  ASSERT_EQ(box.Sc({"stop", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
  EXPECT_TRUE(Contains(box.Log(), " - Service Stopped\r\n"));
}

// SIGKILL can't be caught, so the service gets no chance to report its end. The stopped state has
// to be worked out from the missing process, and a new start must not be blocked by what the dead
// one left.
TEST(ServiceLifecycleTest, KilledServiceReadsStoppedAndStartsAgain) {
  ServiceSandbox box;
  ASSERT_EQ(box.Sc({"start", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  const int pid = svc::QueryServiceStatus(Name).pid;
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
  EXPECT_NE(box.Sc({"stop", Name}).exitCode, 0);  // nothing to stop

  ASSERT_EQ(box.Sc({"start", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  // A different pid proves that the state belongs to a new process and not to the leftover entry
  // of the killed one.
  EXPECT_NE(svc::QueryServiceStatus(Name).pid, pid);
  ASSERT_EQ(box.Sc({"stop", Name}).exitCode, 0);
  EXPECT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
}

TEST(ServiceLifecycleTest, SigtermIsTheSystemShutdown) {
  ServiceSandbox box;
  ASSERT_EQ(box.Sc({"start", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  ::kill(svc::QueryServiceStatus(Name).pid, SIGTERM);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
  // Unlike after SIGKILL, the service had time to stop in order, so its exit code is 0 and the log
  // has its closing line.
  EXPECT_EQ(svc::QueryServiceStatus(Name).win32ExitCode, 0u);  // it reported its own end
  EXPECT_TRUE(Contains(box.Log(), " - Service Stopped\r\n"));
}

TEST(ServiceLifecycleTest, ForegroundStopsOnSigterm) {
  ServiceSandbox box;
  // Started directly as a child of the test, not through qta-sc, yet it must show the same states
  // and write the same log lines as an installed service.
  test::ChildProcess service({box.program(), "--foreground"});
  ASSERT_TRUE(WaitFor([&] { return Contains(box.Log(), "Start - V.3.3.0"); }));
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  service.Kill(SIGTERM);
  // Waiting for the child first means its last log line and state are already written when they
  // are read below.
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_TRUE(Contains(box.Log(), " - Service Stopped\r\n"));
  EXPECT_EQ(State(), svc::SERVICE_STOPPED);
}

TEST(ServiceLifecycleTest, FolderWithSpacesIsQuotedInImagePath) {
  test::TestEnvironment env;
  // The blank in the folder name is the point of this test. The trailing slash lets file names be
  // appended directly.
  const std::string folder = env.dir().file("my service") + "/";
  std::filesystem::create_directories(folder);
  // A program folder holds the library beside the program: the run path is $ORIGIN.
  for (const char* file : {"QTA_TALVORA", "libFaceId.so"})
    std::filesystem::copy_file(test::BinPath(file), folder + file);
  ASSERT_EQ(test::RunProcess({folder + "QTA_TALVORA", "/install"}).exitCode, 0);
  // Without the quotes the blank could be read as the end of the program's path. The expected text
  // includes the line end that qta-reg prints.
  EXPECT_EQ(test::RunProcess({test::BinPath("qta-reg"), "get", Name, "ImagePath"}).out,
            "\"" + folder + "QTA_TALVORA\"\n");
  ASSERT_EQ(test::RunProcess({test::BinPath("qta-sc"), "start", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  // The logs folder appears beside the copied program, so the service found its own folder in
  // spite of the blank and the quotes.
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(folder + "logs"); }));
  ASSERT_EQ(test::RunProcess({test::BinPath("qta-sc"), "stop", Name}).exitCode, 0);
  EXPECT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
}

TEST(ServiceLifecycleTest, UninstallRemovesTheDefinition) {
  ServiceSandbox box;
  // Removes the definition but not the program, which is why it can be run once more below,
  // without arguments, and must then fail.
  EXPECT_EQ(test::RunProcess({box.program(), "--uninstall"}).exitCode, 0);
  EXPECT_NE(box.Sc({"query", Name}).exitCode, 0);
  EXPECT_NE(test::RunProcess({box.program()}).exitCode, 0);  // not started by the service-control layer
}

TEST(ServiceLifecycleTest, RegisteringNeedsNoDeploymentFileButRunningDoes) {
  test::TestEnvironment env;
  // Points the program at a deployment file that doesn't exist. Only the runs given this map see
  // it.
  const std::map<std::string, std::string> noDeployment = {{"QTA_DEPLOYMENT", env.dir().file("missing.ini")}};
  const std::string program = test::BinPath("QTA_TALVORA");
  // Asks the registry anew on each call. The exit code matters as well: it is nonzero once the
  // value is gone, which is how a removal is recognised.
  auto imagePath = [] { return test::RunProcess({test::BinPath("qta-reg"), "get", Name, "ImagePath"}); };
  // Both spellings of the options go through the full round. Each round ends with the definition
  // removed, so the next one installs from a clean state.
  for (const auto& [install, uninstall] : {std::pair{"/install", "/uninstall"}, {"--install", "--uninstall"}}) {
    const auto installed = test::RunProcess({program, install}, noDeployment);
    ASSERT_EQ(installed.exitCode, 0) << install << ": " << installed.err;
    EXPECT_EQ(imagePath().out, program + "\n");
    const auto removed = test::RunProcess({program, uninstall}, noDeployment);
    ASSERT_EQ(removed.exitCode, 0) << uninstall << ": " << removed.err;
    EXPECT_NE(imagePath().exitCode, 0);
  }
  // A mistyped task is told as such, not as a missing file.
  const auto mistyped = test::RunProcess({program, "run", "refresh-pnch"}, noDeployment);
  // The same exit code as for the missing file below, so the message on standard error is what
  // tells the two apart.
  EXPECT_EQ(mistyped.exitCode, 2);
  EXPECT_TRUE(Contains(mistyped.err, "Unknown task \"refresh-pnch\"")) << mistyped.err;
  // Running the service or one of its tasks needs the cloud credentials, and says which file lacks them.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{program, "--foreground"}, {program, "run", "refresh-punch"}}) {
    // Both command lines must fail before doing any work, with the path of the missing file in the
    // message.
    const auto run = test::RunProcess(args, noDeployment);
    EXPECT_EQ(run.exitCode, 2) << args[1];
    EXPECT_TRUE(Contains(run.err, "missing.ini")) << run.err;
  }
}

TEST(ServiceLifecycleTest, RunOneTaskIsOneDueTick) {
  ServiceSandbox box;
  box.SetSchedules(0, 30);
  // Runs the task once and returns, so everything it logged can be read at once without waiting.
  const auto run = box.Run("refresh-users");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string log = box.Log();
  // Positions in the log, compared below to prove the order: opening banner, next run, closing
  // banner.
  const auto banner = log.find("************** Refresh users ****************\r\n");
  const auto next = log.find("Next \"refresh-users\" day ");
  const auto end = log.find("************ END. \"Refresh users\" *************\r\n\r\n");
  ASSERT_NE(banner, std::string::npos) << log;
  EXPECT_LT(banner, next);
  EXPECT_LT(next, end);
  // Needed on its own: npos is the largest value, so the comparison above would also hold if the
  // closing banner were missing. A missing "Next" line needs no such check, because npos is less
  // than nothing.
  EXPECT_NE(end, std::string::npos);
  EXPECT_FALSE(box.Get("QTA_TALVORA_CONF", "refresh-users-timer-periodically-next").empty());
  EXPECT_EQ(State(), svc::SERVICE_STOPPED);  // a single run is not the service
}

TEST(ServiceLifecycleTest, RunWithoutScheduleOrHive) {
  ServiceSandbox box;
  // No schedule was set, so the task is not ready. That gives exit code 1, with the reason both on
  // standard error and in the log, and no next run is announced.
  const auto notReady = box.Run("refresh-punch");
  EXPECT_EQ(notReady.exitCode, 1);
  EXPECT_TRUE(Contains(notReady.err, "NOT ready (")) << notReady.err;
  EXPECT_TRUE(Contains(box.Log(), "NOT ready ("));
  EXPECT_FALSE(Contains(box.Log(), "Next \"refresh-punch\""));
  EXPECT_EQ(box.Run("refresh-nothing").exitCode, 2);
  // /dev/null is not a folder, so no file can be opened below it, whoever runs the test. An
  // unusable registry ends with 2, like an unknown task, and not with the 1 of a task that isn't
  // ready.
  EXPECT_EQ(box.Run("refresh-users", {{"QTA_REGISTRY", "/dev/null/hklm.db"}}).exitCode, 2);
}

// A run that cannot keep its record or its data says so in its exit status, with the reason on standard error.
TEST(ServiceLifecycleTest, RunThatCannotWriteItsLogOrStoreFails) {
  ServiceSandbox box;
  box.SetSchedules(0, 30);
  struct Case {
    const char* name;
    // Full path of the file that the run has to open.
    std::string blocked;  // made a folder, so not even root can open it as a file
    std::string reason;
  };
  const Case cases[] = {{"store", box.folder() + "DDBB.db", "cannot open the store " + box.folder() + "DDBB.db"},
                        {"log", box.LogPath(), "cannot write the log " + box.LogPath()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file may already stand there, and a folder can't be created over it. Removing a missing
    // file does no harm.
    std::filesystem::remove(c.blocked);
    std::filesystem::create_directories(c.blocked);
    const auto run = box.Run("refresh-users");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
    // Cleared before the next case, so that each failure has a single cause and the last run finds
    // both paths free.
    std::filesystem::remove_all(c.blocked);
  }
  // The same run succeeds once nothing is blocked, so the failures above came from the blocked
  // paths and not from the setup.
  const auto good = box.Run("refresh-users");
  EXPECT_EQ(good.exitCode, 0) << good.err;
}

// Started by qta-sc, nobody sees the service's standard error: a start that fails leaves its reason in the
// status (qta-sc query) and in the log, and the next start clears it.
TEST(ServiceLifecycleTest, AStartThatFailsLeavesItsReasonForQueryAndTheLog) {
  ServiceSandbox box;
  const std::string missing = box.env().dir().file("missing.ini");
  const auto start = test::RunProcess({test::BinPath("qta-sc"), "start", Name}, {{"QTA_DEPLOYMENT", missing}});
  // qta-sc reports success even though the service fails soon after, so the failure can be seen
  // only in the status, which is waited for next.
  ASSERT_EQ(start.exitCode, 0) << start.err;
  ASSERT_TRUE(WaitFor([] { return svc::QueryServiceStatus(Name).win32ExitCode == svc::ERROR_SERVICE_SPECIFIC_ERROR; }));
  const std::string query = box.Sc({"query", Name}).out;
  EXPECT_TRUE(Contains(query, "STATE              : 1  STOPPED")) << query;
  // The same number that a foreground run returns when its deployment file is missing. The general
  // code only says that a service-specific one follows.
  EXPECT_TRUE(Contains(query, "SERVICE_EXIT_CODE  : 2")) << query;
  EXPECT_TRUE(Contains(query, "REASON             : cannot start: ")) << query;
  EXPECT_TRUE(Contains(query, "missing.ini")) << query;
  EXPECT_TRUE(Contains(box.Log(), "QTA_TALVORA: cannot start: ")) << box.Log();

  // Started without the override this time, so the service comes up and the earlier reason must be
  // gone from the query.
  ASSERT_EQ(box.Sc({"start", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_RUNNING; }));
  EXPECT_FALSE(Contains(box.Sc({"query", Name}).out, "REASON")) << box.Sc({"query", Name}).out;
  ASSERT_EQ(box.Sc({"stop", Name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([] { return State() == svc::SERVICE_STOPPED; }));
}

// Help and version need no deployment file, and the help names every command line the program takes.
TEST(ServiceLifecycleTest, HelpAndVersionWithoutDeploymentFile) {
  test::TestEnvironment env;
  const std::map<std::string, std::string> noDeployment = {{"QTA_DEPLOYMENT", env.dir().file("missing.ini")}};
  const std::string program = test::BinPath("QTA_TALVORA");
  const auto help = test::RunProcess({program, "--help"}, noDeployment);
  EXPECT_EQ(help.exitCode, 0) << help.err;
  // Each entry must appear in the help text as written; the two task names are expected together,
  // joined by a bar.
  for (const char* command : {"--foreground", "/install", "/uninstall", "run refresh-users|refresh-punch", "--version"})
    EXPECT_TRUE(Contains(help.out, command)) << command;
  const auto version = test::RunProcess({program, "--version"}, noDeployment);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // Compared whole, so nothing else may be printed to standard output with the version.
  EXPECT_EQ(version.out, "QTA_TALVORA V.3.3.0\n");
  const auto unknown = test::RunProcess({program, "--frobnicate"}, noDeployment);
  // An unknown option counts as a wrong command line, even though the deployment file is missing
  // too. The usage then goes to standard error, while --help prints it to standard output.
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(Contains(unknown.err, "run refresh-users|refresh-punch")) << unknown.err;
}

}  // namespace
}  // namespace qta

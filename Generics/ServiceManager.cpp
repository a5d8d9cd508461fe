/*
 * Keeps, for every service found at activation, an entry with the last status the svc layer
 * reported, and drives services through those entries. An entry reads its stored status unless it
 * is live, while control calls and the waiting loop overwrite that status. Configuration and
 * dependents are fetched on first use. Each entry points back to its manager for sleeping, the
 * locking permission and name lookups, so it must not be used after the manager releases its list.
 * Creating and deleting go through a child process and leave the list as it is until it is
 * rebuilt. The worker thread activates a manager of its own and shares no list.
 */
#include "Generics/ServiceManager.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/APIRegistry.h"
#include "platform/service/ServiceControl.h"

// POSIX leaves the declaration of environ to the program; it is handed on so that the child gets
// this process's environment.
extern char** environ;

namespace qta {
namespace {

using std::chrono::milliseconds;

// Pause between two status queries when the service gives a wait hint of 0.
constexpr milliseconds NoHintSleep(5000);
// With no hints at all this allows 600 pauses of 5 s, 3000 s in total, provided that the check
// point changes in every round.
constexpr int MaxWaitRounds = 600;
constexpr auto QtaScTimeout = std::chrono::seconds(60);

// Being noreturn lets functions with a result end in Fail without a return statement.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

[[noreturn]] void AssertionFailure(int line) {
  Fail("Assertion failure (ServiceManager.cpp, line " + std::to_string(line) + ")");
}

// Leaves bytes outside a to z alone, whatever the locale, so accented letters match only in the
// same case.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Runs qta-sc with the parameter text split into arguments (no shell) and waits for its end, bounded.
void RunQtaSc(const std::string& parameters) {
  std::vector<std::string> args = svc::SplitCommandLine(parameters);
  // Has to come before the pointers are collected, because inserting moves the strings.
  args.insert(args.begin(), "qta-sc");  // from the PATH, as the system's own tools are
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers refer to the strings in args, which must stay unchanged until the spawn call has
  // returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + QtaScTimeout;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs; its pid once it has ended, or -1 on an
  // error, leaves the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // Past the deadline the child is killed, and the blocking waitpid then collects it so that no
    // zombie stays behind.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

TServiceState MapState(uint32_t state) {
  if (state < svc::SERVICE_STOPPED || state > svc::SERVICE_PAUSED) Fail("Service State unknown");
  // TServiceState lists the states in the layer's order but counts from 0, so 7 becomes 6,
  // ssPaused. Reordering the enum would break this cast.
  return static_cast<TServiceState>(state - 1);
}

uint32_t StartTypeValue(TServiceStartup startType) {
  switch (startType) {
    case TServiceStartup::ssAutomatic: return svc::SERVICE_AUTO_START;
    case TServiceStartup::ssManual: return svc::SERVICE_DEMAND_START;
    case TServiceStartup::ssDisabled: return svc::SERVICE_DISABLED;
  }
  // Reached only by a value cast into the enum from outside its three names.
  Fail("Service Start Type unknown");
}

}  // namespace

// --- TServiceInfo ---

TServiceInfo::TServiceInfo(TServiceManager& manager, int index, std::string name, std::string displayName,
                           const svc::ServiceStatus& status)
    : FIndex(index),
      FServiceManager(&manager),
      FServiceStatus(status),
      FServiceName(std::move(name)),
      FDisplayName(std::move(displayName)) {}

void TServiceInfo::Query() { FServiceStatus = svc::QueryServiceStatus(FServiceName); }

TServiceState TServiceInfo::State() {
  if (FLive) Query();
  return MapState(FServiceStatus.currentState);
}

TServiceAccepts TServiceInfo::Accepts() {
  if (FLive) Query();
  // Bits 5 (binary 101), for example, contain saStop and saShutdown but not saPauseContinue.
  return TServiceAccepts(FServiceStatus.controlsAccepted);
}

void TServiceInfo::QueryConfig() {
  // A live entry fetches the configuration again on every getter call, others keep the first
  // answer.
  if (FConfigQueried && !FLive) return;
  const svc::ServiceConfig config = svc::QueryServiceConfig(FServiceName);
  // Only types with a Win32 service bit are handled; a driver, for instance, raises here.
  if (!(config.serviceType & svc::SERVICE_WIN32)) AssertionFailure(__LINE__);
  // The mask drops the interactive flag before the comparison, so an interactive service with its
  // own process still counts as one.
  FOwnProcess = (config.serviceType & svc::SERVICE_WIN32) == svc::SERVICE_WIN32_OWN_PROCESS;
  FInteractive = (config.serviceType & svc::SERVICE_INTERACTIVE_PROCESS) != 0;
  switch (config.startType) {
    case svc::SERVICE_AUTO_START: FStartType = TServiceStartup::ssAutomatic; break;
    case svc::SERVICE_DEMAND_START: FStartType = TServiceStartup::ssManual; break;
    case svc::SERVICE_DISABLED: FStartType = TServiceStartup::ssDisabled; break;
    default: Fail("Service Start Type unknown");
  }
  FBinaryPath = config.binaryPath;
  FUserName = config.userName;
  // Set last, so that a failure above makes the next getter ask again.
  FConfigQueried = true;
}

bool TServiceInfo::OwnProcess() {
  QueryConfig();
  return FOwnProcess;
}

bool TServiceInfo::Interactive() {
  QueryConfig();
  return FInteractive;
}

TServiceStartup TServiceInfo::StartType() {
  QueryConfig();
  return FStartType;
}

std::string TServiceInfo::BinaryPath() {
  QueryConfig();
  return FBinaryPath;
}

std::string TServiceInfo::UserName() {
  QueryConfig();
  return FUserName;
}

void TServiceInfo::SetStartType(TServiceStartup startType) {
  // Drops the cached answer, so the comparison below is made with the start type in force now.
  FConfigQueried = false;
  QueryConfig();
  // An unchanged start type needs no locking permission, as this return comes before the check.
  if (FStartType == startType) return;
  if (!FServiceManager->FAllowLocking) Fail("Locking of the service manager not allowed!");
  // A local object, so it exists until the function returns and spans the change.
  svc::DatabaseLock lock;
  svc::ChangeServiceStartType(FServiceName, StartTypeValue(startType));
  FStartType = startType;
}

void TServiceInfo::WaitForState(uint32_t target) {
  // Needed after ServiceStart in particular, which does not update the stored status itself.
  Query();
  for (int round = 0; FServiceStatus.currentState != target; ++round) {
    // A service that keeps announcing progress without ever arriving is not waited for without end.
    if (round == MaxWaitRounds) Fail("Service did not react within timeframe given");
    // Taken before the pause: progress means that the check point differs after it. Going from 3
    // to 4 earns another round, while staying at 3 raises the error.
    const uint32_t checkPoint = FServiceStatus.checkPoint;
    FServiceManager->Sleep(FServiceStatus.waitHint ? milliseconds(FServiceStatus.waitHint) : NoHintSleep);
    Query();
    // The target is tested before the check point, since a service that has arrived need not have
    // moved it.
    if (FServiceStatus.currentState == target) break;
    if (FServiceStatus.checkPoint == checkPoint) Fail("Service did not react within timeframe given");
  }
}

void TServiceInfo::ServiceStart(bool Wait) {
  svc::StartService(FServiceName);
  if (Wait) WaitForState(svc::SERVICE_RUNNING);
}

void TServiceInfo::ServiceStop(bool Wait) {
  // For an entry that is not live this judges by the stored status, from the list's building or
  // the latest query or control call.
  if (!Accepts().Contains(TServiceAccept::saStop)) Fail("Service cannot be Stopped");
  FServiceStatus = svc::ControlService(FServiceName, svc::SERVICE_CONTROL_STOP);
  if (Wait) WaitForState(svc::SERVICE_STOPPED);
}

void TServiceInfo::ServicePause(bool Wait) {
  if (!Accepts().Contains(TServiceAccept::saPauseContinue)) Fail("Service cannot be paused");
  FServiceStatus = svc::ControlService(FServiceName, svc::SERVICE_CONTROL_PAUSE);
  if (Wait) WaitForState(svc::SERVICE_PAUSED);
}

void TServiceInfo::ServiceContinue(bool Wait) {
  if (!Accepts().Contains(TServiceAccept::saPauseContinue)) Fail("Service cannot be continued");
  FServiceStatus = svc::ControlService(FServiceName, svc::SERVICE_CONTROL_CONTINUE);
  if (Wait) WaitForState(svc::SERVICE_RUNNING);
}

void TServiceInfo::SetState(TServiceState state) {
  if (!FLive) Query();
  switch (FServiceStatus.currentState) {
    case svc::SERVICE_START_PENDING:
    case svc::SERVICE_CONTINUE_PENDING: WaitForState(svc::SERVICE_RUNNING); break;
    case svc::SERVICE_STOP_PENDING: WaitForState(svc::SERVICE_STOPPED); break;
    case svc::SERVICE_PAUSE_PENDING: WaitForState(svc::SERVICE_PAUSED); break;
    default: break;
  }
  // A copy from before any action below; the calls that follow change FServiceStatus, but the
  // paused case still needs to know where the service began.
  const uint32_t current = FServiceStatus.currentState;
  switch (state) {
    case TServiceState::ssStopped:
      if (current != svc::SERVICE_STOPPED) ServiceStop(true);
      break;
    case TServiceState::ssRunning:
      if (current == svc::SERVICE_STOPPED) ServiceStart(true);
      else if (current == svc::SERVICE_PAUSED) ServiceContinue(true);
      break;
    case TServiceState::ssPaused:
      // A stopped service is started and waited for first, as only a running one can be paused.
      if (current == svc::SERVICE_STOPPED) ServiceStart(true);
      if (current == svc::SERVICE_STOPPED || current == svc::SERVICE_RUNNING) {
        try {
          ServicePause(true);
        } catch (...) {
          // Undoes the start made by this call, so that a failed pause does not leave running a
          // service that was stopped before.
          if (current == svc::SERVICE_STOPPED) ServiceStop(true);
          throw;
        }
      }
      break;
    // Pending targets are refused only here, after any wait for a pending state above has ended.
    default: Fail("Cannot set a transitional state in TServiceInfo.");
  }
}

void TServiceInfo::SearchDependents() {
  if (FDependentsSearched) return;
  // Clears what an earlier search left when it failed halfway, for example on a dependent that is
  // not in the manager's list.
  FDependents.clear();
  for (const auto& name : svc::EnumDependentServices(FServiceName))
    FDependents.push_back(&FServiceManager->GetServiceByName(name));
  // The result is kept for the entry's lifetime, live or not.
  FDependentsSearched = true;
}

int TServiceInfo::DependentCount() {
  SearchDependents();
  return static_cast<int>(FDependents.size());
}

TServiceInfo& TServiceInfo::GetDependent(int index) {
  SearchDependents();
  if (index < 0 || index >= static_cast<int>(FDependents.size())) Fail("Index out of bounds");
  return *FDependents[static_cast<size_t>(index)];
}

// --- TServiceManager ---

TServiceManager::TServiceManager() : sleep_([](milliseconds d) { std::this_thread::sleep_for(d); }) {}

TServiceManager::~TServiceManager() { SetActive(false); }

void TServiceManager::SetActive(bool active) {
  if (active == FActive) return;
  if (active) {
    // Only this machine's services are reachable.
    if (!FMachineName.empty()) throw svc::ScmError(svc::ERROR_INVALID_PARAMETER, "machine " + FMachineName);
    // Set before the rebuild, which refuses to run while inactive; the handler takes it back if
    // the rebuild fails.
    FActive = true;
    try {
      RebuildServicesList();
    } catch (...) {
      FActive = false;
      throw;
    }
  } else {
    ReleaseServices();
    FActive = false;
  }
}

// Destroys the entries, so references from GetService, GetServiceByName and GetDependent end here,
// on a rebuild too.
void TServiceManager::ReleaseServices() { FServices.clear(); }

void TServiceManager::RebuildServicesList() {
  if (!FActive) Fail("BuildServicesList only works when active");
  ReleaseServices();
  int index = 0;
  for (auto& entry : svc::EnumServices()) {
    // The constructor is private and open to the manager as a friend, which std::make_unique is
    // not. The index equals the entry's position in FServices.
    FServices.push_back(std::unique_ptr<TServiceInfo>(
        new TServiceInfo(*this, index++, std::move(entry.name), std::move(entry.displayName), entry.status)));
  }
}

TServiceInfo& TServiceManager::GetService(int index) {
  if (index < 0 || index >= ServiceCount()) Fail("Index out of bounds");
  return *FServices[static_cast<size_t>(index)];
}

TServiceInfo& TServiceManager::GetServiceByName(std::string_view name) {
  // An inactive manager has an empty list, so every name ends in "Service not found".
  for (auto& service : FServices)
    if (SameName(service->ServiceName(), name)) return *service;
  Fail("Service not found");
}

void TServiceManager::SetMachineName(std::string_view name) {
  // Any name is accepted here while inactive; a name that is not empty is refused on activation.
  if (FActive) Fail("Cannot change machine name while active");
  FMachineName = std::string(name);
}

void TServiceManager::SetAllowLocking(bool allow) {
  if (FActive) Fail("Cannot change allow locking while active");
  FAllowLocking = allow;
}

std::string TServiceManager::CreateServiceParameters(std::string_view service_name,
                                                     std::string_view service_display_name,
                                                     std::string_view path_and_file) {
  return " CREATE " + std::string(service_name) + " binPath=\"" + std::string(path_and_file) +
         "\" start=auto DisplayName=\"" + std::string(service_display_name) + "\"";
}

std::string TServiceManager::DeleteServiceParameters(std::string_view service_name) {
  return " DELETE " + std::string(service_name);
}

void TServiceManager::CreateService(std::string_view service_name, std::string_view service_display_name,
                                    std::string_view path_and_file) {
  try {
    RunQtaSc(CreateServiceParameters(service_name, service_display_name, path_and_file));
  } catch (const std::exception& e) {
    Fail(std::string("ERROR Creating Service !\r\n") + e.what());
  }
}

void TServiceManager::DeleteService(std::string_view service_name) {
  try {
    RunQtaSc(DeleteServiceParameters(service_name));
  } catch (const std::exception& e) {
    Fail(std::string("ERROR Deleting Service !\r\n") + e.what());
  }
}

// --- TThreadGestioServei ---

TThreadGestioServei::TThreadGestioServei(std::string t_accio, CompletionFn OnTerminate)
    : accio(std::move(t_accio)), onTerminate_(std::move(OnTerminate)) {
  // Started in the body, when accio, onTerminate_ and fatal_ are already constructed, because the
  // new thread uses them at once.
  thread_ = std::thread([this] {
    Execute();
    if (onTerminate_) onTerminate_(*this);
  });
}

TThreadGestioServei::~TThreadGestioServei() { WaitFor(); }

void TThreadGestioServei::WaitFor() {
  // The joinable test lets the destructor call this again after an earlier WaitFor.
  if (thread_.joinable()) thread_.join();
}

// An action other than the three does nothing beyond activating the manager, and ends without a
// message.
void TThreadGestioServei::Execute() {
  try {
    TServiceManager manager;
    manager.SetActive(true);
    if (accio == "start") {
      manager.GetServiceByName(App().AppServiceName).ServiceStart(true);
    } else if (accio == "stop") {
      manager.GetServiceByName(App().AppServiceName).ServiceStop(true);
    } else if (accio == "create") {
      // The service program is looked for in the current folder, not beside this program.
      const std::string path = std::filesystem::current_path().string() + "/QTA_" + App().AppCode;
      manager.CreateService(App().AppServiceName, App().AppServiceDisplayName, path);
    }
  } catch (const std::exception& e) {
    // Stored on the worker thread before the completion callback runs, so the callback can already
    // read it.
    fatal_ = e.what();
  }
}

}  // namespace qta

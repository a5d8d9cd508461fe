#pragma once
// TServiceManager: an object model of the service-control layer. An active manager holds the list of every
// service with its status as it was when the list was built; each entry reports its state and configuration
// and can be started, stopped, paused and continued, optionally waiting until the new state is reached. The
// manager also creates and deletes a service by running qta-sc. TThreadGestioServei carries out one action on
// the product's service on a worker thread.
//
// Failures raise std::runtime_error with the texts administrators see ("Service not found", ...); a call the
// service-control layer refuses raises its svc::ScmError (code and text).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/service/ServiceTypes.h"

namespace qta {

enum class TServiceState {
  ssStopped,
  ssStartPending,
  ssStopPending,
  ssRunning,
  ssContinuePending,
  ssPausePending,
  ssPaused
};
enum class TServiceAccept { saStop, saPauseContinue, saShutdown };
// The three lowest bits of the accepted controls, bit for bit.
class TServiceAccepts {
 public:
  explicit TServiceAccepts(uint32_t bits = 0) : bits_(bits & 7u) {}
  bool Contains(TServiceAccept accept) const { return bits_ & (1u << static_cast<int>(accept)); }
  uint32_t Bits() const { return bits_; }

 private:
  uint32_t bits_;
};
enum class TServiceStartup { ssAutomatic, ssManual, ssDisabled };

class TServiceManager;

class TServiceInfo {
 public:
  const std::string& ServiceName() const { return FServiceName; }
  const std::string& DisplayName() const { return FDisplayName; }
  int Index() const { return FIndex; }
  // When true, every read of state, accepted controls and configuration asks the layer afresh.
  bool Live() const { return FLive; }
  void SetLive(bool live) { FLive = live; }

  TServiceState State();
  // Target ssStopped, ssRunning or ssPaused; waits out pending states first.
  void SetState(TServiceState state);
  TServiceAccepts Accepts();
  bool OwnProcess();
  bool Interactive();
  TServiceStartup StartType();
  void SetStartType(TServiceStartup startType);
  std::string BinaryPath();
  std::string UserName();
  int DependentCount();
  TServiceInfo& GetDependent(int index);

  void ServiceStart(bool Wait);
  void ServiceStop(bool Wait);
  void ServicePause(bool Wait);
  void ServiceContinue(bool Wait);

 private:
  friend class TServiceManager;
  TServiceInfo(TServiceManager& manager, int index, std::string name, std::string displayName,
               const svc::ServiceStatus& status);
  void Query();
  void QueryConfig();
  void WaitForState(uint32_t target);
  void SearchDependents();

  int FIndex;
  TServiceManager* FServiceManager;
  svc::ServiceStatus FServiceStatus;
  std::string FServiceName;
  std::string FDisplayName;
  bool FDependentsSearched = false;
  std::vector<TServiceInfo*> FDependents;
  bool FLive = false;
  bool FConfigQueried = false;
  bool FOwnProcess = false;
  bool FInteractive = false;
  TServiceStartup FStartType = TServiceStartup::ssManual;
  std::string FBinaryPath;
  std::string FUserName;
};

class TServiceManager {
 public:
  using SleepFn = std::function<void(std::chrono::milliseconds)>;

  // Inactive, empty list, locking not allowed, local machine.
  TServiceManager();
  ~TServiceManager();
  TServiceManager(const TServiceManager&) = delete;
  TServiceManager& operator=(const TServiceManager&) = delete;

  bool Active() const { return FActive; }
  void SetActive(bool active);
  void RebuildServicesList();

  int ServiceCount() const { return static_cast<int>(FServices.size()); }
  TServiceInfo& GetService(int index);
  // First entry whose name equals name with the letters a to z taken as upper case.
  TServiceInfo& GetServiceByName(std::string_view name);

  const std::string& MachineName() const { return FMachineName; }
  void SetMachineName(std::string_view name);
  bool AllowLocking() const { return FAllowLocking; }
  void SetAllowLocking(bool allow);

  // How the waiting rules sleep; tests replace it.
  void SetSleep(SleepFn sleep) { sleep_ = std::move(sleep); }
  void Sleep(std::chrono::milliseconds duration) const { sleep_(duration); }

  // Run qta-sc (from the PATH) with the parameter text below split into arguments, wait for its end (at most a
  // minute) and ignore its exit status; a qta-sc that cannot be started at all makes them return quietly.
  void CreateService(std::string_view service_name, std::string_view service_display_name,
                     std::string_view path_and_file);
  void DeleteService(std::string_view service_name);

  // " CREATE " + name + " binPath=\"" + path + "\" start=auto DisplayName=\"" + display name + "\"".
  static std::string CreateServiceParameters(std::string_view service_name, std::string_view service_display_name,
                                             std::string_view path_and_file);
  static std::string DeleteServiceParameters(std::string_view service_name);

 private:
  friend class TServiceInfo;
  void ReleaseServices();

  bool FActive = false;
  std::string FMachineName;
  std::vector<std::unique_ptr<TServiceInfo>> FServices;
  bool FAllowLocking = false;
  SleepFn sleep_;
};

// One action ("start", "stop" or "create") on the product's service, on a thread of its own that starts at
// once. OnTerminate runs on the worker thread once Execute has ended, failed or not; a user interface posts
// it on to its own thread. A failure's message stays with the object (FatalException).
class TThreadGestioServei {
 public:
  using CompletionFn = std::function<void(TThreadGestioServei&)>;

  TThreadGestioServei(std::string t_accio, CompletionFn OnTerminate);
  ~TThreadGestioServei();  // waits for the end
  TThreadGestioServei(const TThreadGestioServei&) = delete;
  TThreadGestioServei& operator=(const TThreadGestioServei&) = delete;

  const std::string accio;
  std::string TagString;
  // The message of the failure that ended the work; empty when it succeeded. Read after OnTerminate ran.
  const std::string& FatalException() const { return fatal_; }
  void WaitFor();

 private:
  void Execute();

  CompletionFn onTerminate_;
  std::string fatal_;
  std::thread thread_;
};

}  // namespace qta

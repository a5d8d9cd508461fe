#pragma once
// The service framework: a service object with the events OnCreate, AfterInstall, OnExecute and OnStop, the
// install and uninstall switches, and the request loop that serves control codes and dispatches the timers of
// the service thread.
//
// A run of the program as a service binds the control socket and writes the status file of the run folder
// (ServiceControl.h). SIGTERM and SIGINT are served by the same loop: as a stop request in the foreground, as the
// system's shutdown when the service-control layer started the program.

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/service/ServiceTypes.h"

namespace qta::svc {

class ControlServer;

class TService {
 public:
  TService();
  virtual ~TService();
  TService(const TService&) = delete;
  TService& operator=(const TService&) = delete;

  std::string Name;
  std::string DisplayName;

  // OnCreate fires when the application adds the service; AfterInstall after the install switch registered it;
  // OnExecute is the service thread's work and returns when the service is to end; OnStop serves a stop
  // request (set stopped = false to refuse it).
  std::function<void(TService&)> OnCreate;
  std::function<void(TService&)> AfterInstall;
  std::function<void(TService&)> OnExecute;
  std::function<void(TService&, bool& stopped)> OnStop;

  // Set once a stop request was accepted; OnExecute's loop ends on it.
  bool Terminated() const { return terminated_; }
  // Serves pending control requests and due timers. With waitForMessage it first waits until there is one.
  void ProcessRequests(bool waitForMessage);
  // For long work inside a timer event (a drain of many calls), asked between two of its steps: serves the
  // control requests and stop signals already waiting, without waiting and without firing timers, and tells
  // whether a stop was accepted, so that the work ends there rather than after all of it.
  bool StopRequested();
  // For work run outside the request loop (one task run from the command line): from now on SIGTERM and SIGINT
  // are stop requests that StopRequested sees, instead of ending the process at once.
  void TakeStopSignals();

  // Runs the service under the service-control layer: status file and control socket in the run folder.
  // Returns the process exit status.
  int RunControlled(bool foreground);

 private:
  void ServeControl(uint32_t code, ServiceStatus& reply);
  // Serves what waits on the control socket and the signal descriptor, waiting up to timeout ms (-1: no bound).
  void ServeWaiting(int timeout);
  void Report(uint32_t state, uint32_t checkPoint = 0, uint32_t waitHint = 0, uint32_t exitCode = 0);

  bool terminated_ = false;
  ServiceStatus status_;
  std::unique_ptr<ControlServer> server_;
  int signalFd_ = -1;
  bool foreground_ = false;
  // The signal mask before TakeStopSignals, put back when the object goes.
  std::unique_ptr<sigset_t> maskBeforeStopSignals_;
};

// The program flag the service-control layer passes when it starts a service's ImagePath.
inline constexpr const char* StartedByControlFlag = "--scm-start";

enum class RunMode { Controlled, Systemd, Foreground, Install, Uninstall, Unknown };
// Which of the framework's command lines argv is ("/install", "--install", "/uninstall", "--uninstall",
// "--foreground", the control flag, the flag of a systemd unit: there SIGTERM is a stop request, as in the
// foreground).
RunMode ParseRunMode(const std::vector<std::string>& args);

// The service application: holds the one service, registers or removes it, or runs it.
class TServiceApplication {
 public:
  // Adds the service and fires its OnCreate.
  void CreateForm(TService& service);
  // Runs the mode; returns the process exit status (0 success, 1 failure, 2 the service could not start).
  int Run(RunMode mode);

 private:
  int Install();
  int Uninstall();
  TService* service_ = nullptr;
};

// The absolute path of the running program.
std::string CurrentProgramPath();

}  // namespace qta::svc

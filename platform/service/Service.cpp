/*
 * Runs a service on one thread: a poll loop waits for the control socket, the stop signals or the
 * next timer, and hands what arrives to one handler for control codes. An accepted stop sets a
 * flag that is never cleared, and the work is expected to end when it sees it. Each change of
 * state goes through Report, which updates the status in memory, the status file and systemd in
 * that order. The application object around it picks a run mode from the arguments, then installs,
 * removes or runs the service.
 */
#include "platform/service/Service.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "platform/service/ControlChannel.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/SystemdNotify.h"
#include "platform/service/SystemdUnit.h"
#include "platform/service/Timer.h"

namespace qta::svc {
namespace {

constexpr uint32_t StartWaitHintMs = 3000;
constexpr uint32_t StopWaitHintMs = 2000;
constexpr uint32_t AcceptedWhileRunning = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;

int MillisecondsUntil(std::chrono::steady_clock::time_point due) {
  // Rounded up so that poll does not wake just before the timer is due: 0.3 ms left gives 1, where
  // rounding down would give 0 and spin. A time already past gives 0, since a negative number
  // would make poll wait without bound.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// SIGTERM and SIGINT arrive as readable data, so the request loop serves them like control codes: a stop in
// the foreground, the system's shutdown otherwise.
int OpenStopSignals(sigset_t* previous) {
  // The signals must be blocked, or their default action would end the process before the
  // descriptor delivers them. The mask belongs to the calling thread and is inherited by threads
  // it starts later.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, previous);
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TService::TService() = default;

TService::~TService() {
  // Applies after TakeStopSignals; RunControlled closes its own descriptor and sets the field to
  // -1 before it returns.
  if (signalFd_ >= 0) ::close(signalFd_);
  if (maskBeforeStopSignals_) ::pthread_sigmask(SIG_SETMASK, maskBeforeStopSignals_.get(), nullptr);
}

void TService::Report(uint32_t state, uint32_t checkPoint, uint32_t waitHint, uint32_t exitCode) {
  status_.currentState = state;
  status_.checkPoint = checkPoint;
  status_.waitHint = waitHint;
  status_.win32ExitCode = exitCode;
  // Nothing is accepted while starting or stopping, which is what makes ServeControl refuse a stop
  // in those states.
  status_.controlsAccepted = state == SERVICE_RUNNING ? AcceptedWhileRunning : 0;
  status_.pid = state == SERVICE_STOPPED ? 0 : static_cast<int>(::getpid());
  // Without a control socket this is not a run as a service, and no file is written. A failed
  // write throws before systemd is told anything.
  if (server_) WriteServiceStatus(Name, status_);
  // A Type=notify unit counts as started only now, so that a program which ends before it runs fails its start.
  if (state == SERVICE_RUNNING) NotifySystemd("READY=1\nSTATUS=running");
  else if (state == SERVICE_STOP_PENDING) NotifySystemd("STOPPING=1");
}

void TService::ServeControl(uint32_t code, ServiceStatus& reply) {
  if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
    const uint32_t needed = code == SERVICE_CONTROL_STOP ? SERVICE_ACCEPT_STOP : SERVICE_ACCEPT_SHUTDOWN;
    if (!(status_.controlsAccepted & needed)) throw ScmError(ERROR_INVALID_SERVICE_CONTROL);
    // This also clears the accepted controls, so a second stop that arrives while OnStop itself
    // serves requests is refused rather than calling OnStop again.
    Report(SERVICE_STOP_PENDING, 1, StopWaitHintMs);
    // Starts as true, so a missing handler, or one that leaves the flag alone, accepts the stop. A
    // handler that throws counts as a refusal.
    bool stopped = true;
    try {
      if (OnStop) OnStop(*this, stopped);
    } catch (const std::exception& e) {
      ::syslog(LOG_ERR, "%s: stop failed: %s", Name.c_str(), e.what());
      stopped = false;
    }
    if (stopped) terminated_ = true;
    else Report(SERVICE_RUNNING);
  } else if (code != SERVICE_CONTROL_INTERROGATE) {
    // Pause and continue have no handlers in this framework, so they are never accepted.
    throw ScmError(ERROR_INVALID_SERVICE_CONTROL);
  }
  // A stop that OnStop turned down raises no error: the caller recognizes it by the running state
  // in this reply, where an accepted one shows stop pending.
  reply = status_;
}

void TService::ProcessRequests(bool waitForMessage) {
  int timeout = waitForMessage ? -1 : 0;
  // With a timer due in 250 ms the wait is at most 250 ms; with no timer it stays at -1, until a
  // request or signal comes.
  if (const auto due = TTimer::NextDue(); due && waitForMessage) timeout = MillisecondsUntil(*due);
  ServeWaiting(timeout);
  // Once a stop is accepted, timers that are due no longer fire.
  if (!terminated_) TTimer::DispatchDue();
}

bool TService::StopRequested() {
  if (!terminated_) ServeWaiting(0);
  return terminated_;
}

void TService::TakeStopSignals() {
  // A second call must not save the mask again, as it would then record the signals as blocked and
  // the destructor would leave them so.
  if (signalFd_ >= 0) return;
  maskBeforeStopSignals_ = std::make_unique<sigset_t>();
  sigemptyset(maskBeforeStopSignals_.get());
  signalFd_ = OpenStopSignals(maskBeforeStopSignals_.get());
}

void TService::ServeWaiting(int timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  if (server_) fds[count++] = {server_->fd(), POLLIN, 0};
  if (signalFd_ >= 0) fds[count++] = {signalFd_, POLLIN, 0};
  if (count == 0 && timeout < 0) return;  // nothing could ever wake the wait
  // With nothing to watch but a timer pending, poll serves as a plain sleep. If it fails or is
  // interrupted, revents stay at the 0 set above and the loop below finds nothing to serve.
  if (timeout != 0 || count > 0) {
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) ::syslog(LOG_ERR, "%s: poll failed", Name.c_str());
  }
  for (nfds_t i = 0; i < count; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    if (server_ && fds[i].fd == server_->fd()) {
      server_->ServeOne([this](uint32_t code) {
        ControlReply reply;
        try {
          ServeControl(code, reply.status);
        } catch (const ScmError& e) {
          // A refusal becomes part of the reply, so it reaches the client as an error and does not
          // end the service's loop.
          reply.result = static_cast<int32_t>(e.code());
          reply.status = status_;
        }
        return reply;
      });
    } else {
      signalfd_siginfo info;
      // The descriptor does not block, so this empties it. A signal read while the service is
      // starting or already stopping is dropped.
      while (::read(signalFd_, &info, sizeof info) == sizeof info) {
        ServiceStatus ignored;
        // Without the control socket no service state is kept: the signal only ends the work.
        if (!server_) terminated_ = true;
        else if (!terminated_ && status_.currentState == SERVICE_RUNNING)
          ServeControl(foreground_ ? SERVICE_CONTROL_STOP : SERVICE_CONTROL_SHUTDOWN, ignored);
      }
    }
  }
}

int TService::RunControlled(bool foreground) {
  uint32_t exitCode = 0;
  sigset_t previousMask;
  sigemptyset(&previousMask);
  // Signals go back to what they were once the service ends.
  struct SignalsBack {
    TService& service;
    sigset_t& mask;
    ~SignalsBack() {
      // Runs on each way out of RunControlled. A negative descriptor means the signals were not
      // taken over, so there is no mask to put back.
      if (service.signalFd_ < 0) return;
      ::close(service.signalFd_);
      service.signalFd_ = -1;
      ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    }
  } signalsBack{*this, previousMask};
  try {
    // Asks the run folder directly: QueryServiceStatus could ask systemd, whose unit may be this
    // very process.
    const ServiceStatus current = QueryRunFolderStatus(Name);
    // The file may already name this process, because StartService records the program it spawned
    // as start pending. This check must come before the socket is bound, since binding replaces
    // the socket file of a service that still runs.
    if (current.currentState != SERVICE_STOPPED && current.pid != static_cast<int>(::getpid()))
      throw ScmError(ERROR_SERVICE_ALREADY_RUNNING, Name);
    // Must exist before the first Report, which writes the status file only when there is a
    // server.
    server_ = std::make_unique<ControlServer>(Name);
    signalFd_ = OpenStopSignals(&previousMask);
    foreground_ = foreground;
    Report(SERVICE_START_PENDING, 1, StartWaitHintMs);
    Report(SERVICE_RUNNING);
  } catch (const std::exception& e) {
    ::syslog(LOG_ERR, "%s: cannot start: %s", Name.c_str(), e.what());
    std::fprintf(stderr, "%s: cannot start: %s\n", Name.c_str(), e.what());
    server_.reset();
    return 2;
  }
  try {
    // An OnExecute handler replaces the built-in loop, so it has to call ProcessRequests itself
    // for controls and timers to be served, and return once Terminated is true.
    if (OnExecute) OnExecute(*this);
    else
      while (!terminated_) ProcessRequests(true);
  } catch (const std::exception& e) {
    // An error that leaves the service's work goes to the system log and the status's exit code.
    ::syslog(LOG_ERR, "%s: %s", Name.c_str(), e.what());
    std::fprintf(stderr, "%s: %s\n", Name.c_str(), e.what());
    exitCode = ERROR_EXCEPTION_IN_SERVICE;
  }
  try {
    // Reached after an error as well, and before the server goes, because without it the stopped
    // state would not be written.
    Report(SERVICE_STOPPED, 0, 0, exitCode);
  } catch (const std::exception& e) {
    ::syslog(LOG_ERR, "%s: %s", Name.c_str(), e.what());
  }
  server_.reset();
  return exitCode ? 1 : 0;
}

RunMode ParseRunMode(const std::vector<std::string>& args) {
  // The two launcher flags count anywhere among the arguments and in exact case, with the control
  // flag first. The other switches must stand alone and ignore case: /INSTALL installs, but
  // --foreground with a second argument is Unknown.
  for (const auto& arg : args)
    if (arg == StartedByControlFlag) return RunMode::Controlled;
  for (const auto& arg : args)
    if (arg == StartedBySystemdFlag) return RunMode::Systemd;
  if (args.size() != 1) return RunMode::Unknown;
  const std::string arg = Lower(args[0]);
  if (arg == "/install" || arg == "-install" || arg == "--install") return RunMode::Install;
  if (arg == "/uninstall" || arg == "-uninstall" || arg == "--uninstall") return RunMode::Uninstall;
  if (arg == "--foreground") return RunMode::Foreground;
  return RunMode::Unknown;
}

void TServiceApplication::CreateForm(TService& service) {
  // Only the address is kept, so the service must outlive its use by the application.
  service_ = &service;
  if (service.OnCreate) service.OnCreate(service);
}

int TServiceApplication::Run(RunMode mode) {
  if (!service_) return 2;
  switch (mode) {
    case RunMode::Controlled: return service_->RunControlled(false);
    case RunMode::Foreground:
    // True makes SIGTERM a stop request; Controlled passes false, and the same signal is then
    // served as a shutdown.
    case RunMode::Systemd: return service_->RunControlled(true);
    case RunMode::Install: return Install();
    case RunMode::Uninstall: return Uninstall();
    case RunMode::Unknown: break;
  }
  std::fprintf(stderr,
               "%s is a service: start it with qta-sc start %s, or run it with --foreground; "
               "/install and /uninstall register or remove it\n",
               CurrentProgramPath().c_str(), service_->Name.c_str());
  return 2;
}

int TServiceApplication::Install() {
  try {
    std::string path = CurrentProgramPath();
    // SplitCommandLine breaks at blanks, so /opt/my app/svc would turn into two arguments without
    // the quotes.
    if (path.find(' ') != std::string::npos) path = "\"" + path + "\"";
    ServiceConfig config;
    config.startType = SERVICE_AUTO_START;
    config.binaryPath = path;
    config.displayName = service_->DisplayName;
    CreateServiceDefinition(service_->Name, config);
    // Runs when the definition already exists. If it throws, the exit status is 1 but the service
    // stays registered.
    if (service_->AfterInstall) service_->AfterInstall(*service_);
    std::printf("Service %s installed\n", service_->Name.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot install %s: %s\n", service_->Name.c_str(), e.what());
    return 1;
  }
}

int TServiceApplication::Uninstall() {
  try {
    DeleteServiceDefinition(service_->Name);
    std::printf("Service %s removed\n", service_->Name.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot remove %s: %s\n", service_->Name.c_str(), e.what());
    return 1;
  }
}

std::string CurrentProgramPath() {
  std::error_code error;
  // The link leads to the program file itself, whatever relative path or symbolic link started it.
  // A failure gives an empty string.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace qta::svc

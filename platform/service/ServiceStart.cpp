// Starting a service: its ImagePath is spawned detached (new session, standard streams on /dev/null, working
// folder "/") with the flag that tells it the service-control layer started it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/service/Service.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/SystemdControl.h"
#include "platform/service/SystemdUnit.h"

namespace qta::svc {
namespace {

constexpr uint32_t SpawnWaitHintMs = 1000;  // the time the new process has to report for itself

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ScmError(ERROR_SERVICE_NO_THREAD);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Only async-signal-safe calls from here to exec: the caller may have threads.
[[noreturn]] void ExecService(char* const* argv, Pipe& info, Pipe& go) {
  ::close(go.write);
  char byte;
  while (::read(go.read, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(go.read);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  if (null > 2) ::close(null);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
  if (::chdir("/") != 0) {
  }
  ::execv(argv[0], argv);
  const int error = errno;
  if (::write(info.write, &error, sizeof error) < 0) {
  }
  ::_exit(127);
}

bool ReadInt(int fd, int* value) {
  ssize_t n;
  do n = ::read(fd, value, sizeof *value);
  while (n < 0 && errno == EINTR);
  return n == sizeof *value;
}

}  // namespace

void StartService(std::string_view name) {
  const ServiceConfig config = QueryServiceConfig(name);
  if (config.startType == SERVICE_DISABLED) throw ScmError(ERROR_SERVICE_DISABLED);
  if (QueryServiceStatus(name).currentState != SERVICE_STOPPED) throw ScmError(ERROR_SERVICE_ALREADY_RUNNING);
  std::vector<std::string> args = SplitCommandLine(config.binaryPath);
  if (args.empty() || ::access(args[0].c_str(), X_OK) != 0) throw ScmError(ERROR_FILE_NOT_FOUND, config.binaryPath);
  if (SystemdManages()) {
    ::unlink(ReasonFilePath(name).c_str());
    systemd::Start(name, config);
    return;
  }
  args.emplace_back(StartedByControlFlag);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  ::unlink(ReasonFilePath(name).c_str());  // the reason of an earlier failure is not this start's
  Pipe info, go;
  const pid_t middle = ::fork();
  if (middle < 0) throw ScmError(ERROR_SERVICE_NO_THREAD);
  if (middle == 0) {
    ::setsid();
    const pid_t service = ::fork();
    if (service == 0) ExecService(argv.data(), info, go);
    const int pid = service;
    ::_exit(::write(info.write, &pid, sizeof pid) == sizeof pid && service > 0 ? 0 : 1);
  }
  info.CloseWrite();
  go.CloseRead();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int pid = 0;
  if (!ReadInt(info.read, &pid) || pid <= 0) throw ScmError(ERROR_SERVICE_NO_THREAD);

  ServiceStatus pending;
  pending.serviceType = config.serviceType;
  pending.currentState = SERVICE_START_PENDING;
  pending.waitHint = SpawnWaitHintMs;
  pending.pid = pid;
  WriteServiceStatus(name, pending);
  go.CloseWrite();  // lets the process exec; it reports its own state from now on

  int execError = 0;
  if (ReadInt(info.read, &execError)) {
    ServiceStatus stopped;
    stopped.win32ExitCode = static_cast<uint32_t>(execError == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    WriteServiceStatus(name, stopped);
    throw ScmError(stopped.win32ExitCode, config.binaryPath);
  }
}

}  // namespace qta::svc

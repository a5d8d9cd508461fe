/*
 * Carries out service control by running systemctl as a child process and reading its output.
 * Systemctl does the spawning, collecting and time limit; SystemctlOrFail turns a failed run into
 * an ScmError. Queries go from Properties, which parses "systemctl show", to StatusFromProperties
 * or FailureText, which work on the map alone and run nothing. Changes go through InstallUnit,
 * RemoveUnit, ApplyStartType, Start and Control, which treat a packaged unit differently from one
 * written here. Nothing is cached between calls: each query asks systemd anew.
 */
#include "platform/service/SystemdControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/service/SystemdUnit.h"

// POSIX leaves the declaration of environ to the program. systemctl gets this process's
// environment through it.
extern char** environ;

namespace qta::svc::systemd {
namespace {

// systemctl stop waits for the unit's TimeoutStopSec (150 s) and then for the kill.
constexpr auto SystemctlTimeout = std::chrono::seconds(180);
constexpr uint32_t PendingWaitHintMs = 3000;

// exitCode stays -1 until the child has been reaped; after that it is the exit status, or 128 plus
// the signal number.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Closes both pipe ends on every way out, exceptions included. -1 marks an end that was not opened
// or is already closed.
struct Fds {
  int fds[2] = {-1, -1};
  ~Fds() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

// Runs systemctl with the arguments (an argument vector, no shell) and collects what it prints.
Outcome Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // raw points into the strings of argv, so argv must stay unchanged until the spawn has returned.
  // The exec family needs the closing null pointer.
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);

  // O_CLOEXEC keeps the pipe ends out of the programs this process starts; the copies that dup2
  // makes on 1 and 2 lose the flag, so systemctl keeps just those.
  Fds out, err;
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0) throw ScmError(ERROR_SERVICE_NO_THREAD);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, which is why strerror gets spawned and not
  // errno.
  const int spawned = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw ScmError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "systemctl: " + std::string(std::strerror(spawned)));
  ::close(out.fds[1]);
  // The parent must give up its write ends, or the reads below would not see end of file when
  // systemctl exits. The -1 stops the destructor from closing a number that may by then belong to
  // another file.
  out.fds[1] = -1;
  ::close(err.fds[1]);
  err.fds[1] = -1;

  Outcome outcome;
  // One deadline covers the whole run, however often output arrives, and the steady clock ignores
  // changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + SystemctlTimeout;
  // Both streams are read side by side: draining one first could leave systemctl blocked on the
  // other's full pipe. poll skips negative descriptors, so setting fd to -1 below retires a
  // stream, while Fds still owns and closes it.
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  bool timedOut = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // At end of file poll may report POLLHUP without POLLIN; the read then returns 0 and retires
      // the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) texts[i]->append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) fds[i].fd = -1;
    }
  }
  // The kill comes before the wait so that waitpid can return, and the wait before the throw so
  // that no zombie is left.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) throw ScmError(ERROR_SERVICE_REQUEST_TIMEOUT, "systemctl " + args.front());
  // A systemctl ended by signal 9 gives 137, so death by a signal counts as a failure too.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::string FirstLine(const std::string& text) {
  const auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Runs systemctl and raises code with systemctl's own complaint when it fails.
void SystemctlOrFail(const std::vector<std::string>& args, long code) {
  const Outcome outcome = Systemctl(args);
  if (outcome.exitCode != 0)
    throw ScmError(code,
                   "systemctl " + args.front() + ": " +
                       (outcome.err.empty() ? "exit " + std::to_string(outcome.exitCode) : FirstLine(outcome.err)));
}

// A file that cannot be opened reads as empty, so WriteUnit sees a missing unit as different from
// any text that isn't empty.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the unit file when its text differs; returns whether it did.
bool WriteUnit(std::string_view name, const std::string& text) {
  const std::string path = UnitFilePath(name);
  if (ReadWhole(path) == text) return false;
  std::error_code error;
  // The error is dropped here: if the folder is still missing, opening the temporary file fails
  // and raises the ScmError.
  std::filesystem::create_directories(UnitDir(), error);
  // The temporary file lies beside the target so that rename stays on one file system and replaces
  // the unit in one step; systemd can't read a half-written one. The process id keeps two
  // processes from sharing a name.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the check flushes the buffer, so a full disk shows up in the stream's state.
    file.close();
    if (!file) {
      std::filesystem::remove(temp, error);
      throw ScmError(ERROR_ACCESS_DENIED, temp);
    }
  }
  ::chmod(temp.c_str(), 0644);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(temp, error);
    throw ScmError(ERROR_ACCESS_DENIED, path);
  }
  return true;
}

// A missing key and a value that doesn't start with a number both give 0.
uint32_t Number(const std::map<std::string, std::string>& properties, const char* key) {
  const auto found = properties.find(key);
  return found == properties.end() ? 0 : static_cast<uint32_t>(std::strtoul(found->second.c_str(), nullptr, 10));
}

std::string Text(const std::map<std::string, std::string>& properties, const char* key) {
  const auto found = properties.find(key);
  return found == properties.end() ? std::string() : found->second;
}

}  // namespace

ServiceStatus StatusFromProperties(const std::map<std::string, std::string>& properties) {
  ServiceStatus status;
  const std::string active = Text(properties, "ActiveState");
  // This test must come first: a unit waiting for its restart also has ActiveState "activating"
  // and would otherwise be reported as START_PENDING.
  if (RestartPending(properties)) {
    // No process runs: the program ended and systemd waits before it starts it again.
  } else if (active == "active" || active == "reloading") {
    status.currentState = SERVICE_RUNNING;
    status.controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  } else if (active == "activating") {
    status.currentState = SERVICE_START_PENDING;
    status.waitHint = PendingWaitHintMs;
  } else if (active == "deactivating") {
    status.currentState = SERVICE_STOP_PENDING;
    status.waitHint = PendingWaitHintMs;
  }
  if (status.currentState != SERVICE_STOPPED) {
    status.pid = static_cast<int>(Number(properties, "MainPID"));
    return status;
  }
  const std::string result = Text(properties, "Result");
  // Result "exit-code" with ExecMainStatus "3" gives win32ExitCode 1066 and
  // serviceSpecificExitCode 3.
  if (result == "exit-code") {
    status.win32ExitCode = static_cast<uint32_t>(ERROR_SERVICE_SPECIFIC_ERROR);
    status.serviceSpecificExitCode = Number(properties, "ExecMainStatus");
  } else if (!result.empty() && result != "success") {
    status.win32ExitCode = static_cast<uint32_t>(ERROR_PROCESS_ABORTED);  // signal, core-dump, timeout, ...
  }
  return status;
}

void InstallUnit(std::string_view name, const ServiceConfig& config) {
  if (PackagedUnit(name)) {
    if (config.startType == SERVICE_AUTO_START) SystemctlOrFail({"enable", UnitName(name)}, ERROR_ACCESS_DENIED);
    return;
  }
  if (!WriteUnit(name, UnitText(name, config))) return;
  // systemd works from the definition it has loaded, so without a reload the next start would use
  // the old text.
  SystemctlOrFail({"daemon-reload"}, ERROR_ACCESS_DENIED);
  if (config.startType == SERVICE_AUTO_START) SystemctlOrFail({"enable", UnitName(name)}, ERROR_ACCESS_DENIED);
}

void RemoveUnit(std::string_view name) {
  const bool packaged = PackagedUnit(name);
  const std::string path = UnitFilePath(name);
  if (!packaged && !std::filesystem::exists(path)) return;
  // Without its unit a running program would be left to no one.
  if (QueryStatus(name).currentState != SERVICE_STOPPED)
    SystemctlOrFail({"stop", UnitName(name)}, ERROR_SERVICE_REQUEST_TIMEOUT);
  // Disabling comes before the file is removed, because systemctl reads the unit's install section
  // to find the links to take away.
  SystemctlOrFail({"disable", UnitName(name)}, ERROR_ACCESS_DENIED);
  if (packaged) return;  // the package's file stays until the package goes
  std::error_code error;
  // remove also returns false, with no error set, when the file is already gone; that counts as
  // success.
  if (!std::filesystem::remove(path, error) && error) throw ScmError(ERROR_ACCESS_DENIED, path);
  SystemctlOrFail({"daemon-reload"}, ERROR_ACCESS_DENIED);
}

void ApplyStartType(std::string_view name, uint32_t startType) {
  if (!PackagedUnit(name) && !std::filesystem::exists(UnitFilePath(name))) return;  // written at the next start
  // Demand start and disabled both become "disable", which just takes away the start at boot.
  // Refusing to start a disabled service is left to StartService.
  SystemctlOrFail({startType == SERVICE_AUTO_START ? "enable" : "disable", UnitName(name)}, ERROR_ACCESS_DENIED);
}

ServiceStatus QueryStatus(std::string_view name) { return StatusFromProperties(Properties(name)); }

std::string FailureReason(std::string_view name) { return FailureText(Properties(name)); }

bool RestartPending(const std::map<std::string, std::string>& properties) {
  return Text(properties, "ActiveState") == "activating" && Text(properties, "SubState") == "auto-restart";
}

std::string FailureText(const std::map<std::string, std::string>& properties) {
  const std::string result = Text(properties, "Result");
  if (Text(properties, "ActiveState") != "failed" && !RestartPending(properties)) return "";
  std::string text;
  const std::string code = Text(properties, "ExecMainCode");
  const uint32_t status = Number(properties, "ExecMainStatus");
  // ExecMainStatus holds a signal number in these two cases and an exit status otherwise: code "2"
  // with status "9" reads "the program was ended by signal 9 (SIGKILL)". sigabbrev_np returns null
  // for a number without a name, and the brackets are then left out.
  if (code == "2" || code == "3") {  // killed, dumped
    const char* signalName = sigabbrev_np(static_cast<int>(status));
    text = "the program was ended by signal " + std::to_string(status) +
           (signalName ? std::string(" (SIG") + signalName + ")" : "");
  } else if (result == "exit-code") text = "the program exited with status " + std::to_string(status);
  else if (result == "timeout") text = "systemd's time-out ran out";
  else text = "systemd reports " + (result.empty() ? std::string("a failure") : result);
  if (RestartPending(properties)) text += "; systemd starts it again shortly";
  return text;
}

std::map<std::string, std::string> Properties(std::string_view name) {
  const Outcome outcome = Systemctl({"show", UnitName(name),
                                     "--property=LoadState,ActiveState,SubState,MainPID,Result,ExecMainCode,"
                                     "ExecMainStatus"});
  if (outcome.exitCode != 0)
    throw ScmError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "systemctl show: " + FirstLine(outcome.err));
  std::map<std::string, std::string> properties;
  std::istringstream lines(outcome.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first "=", so a value may itself contain one; a line without "=" is skipped.
    const auto eq = line.find('=');
    if (eq != std::string::npos) properties[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return properties;
}

void Start(std::string_view name, const ServiceConfig& config) {
  // The unit follows the hive: a definition made before systemd managed it, or changed since, is written now.
  if (!PackagedUnit(name)) InstallUnit(name, config);
  SystemctlOrFail({"start", UnitName(name)}, ERROR_SERVICE_NO_THREAD);
}

ServiceStatus Control(std::string_view name, uint32_t control) {
  if (QueryStatus(name).currentState == SERVICE_STOPPED) throw ScmError(ERROR_SERVICE_NOT_ACTIVE);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // systemd's stop is SIGTERM, which the service serves as a stop request; systemctl returns once it ended.
      SystemctlOrFail({"stop", UnitName(name)}, ERROR_SERVICE_REQUEST_TIMEOUT);
      // Asked again after the stop, so the result carries the exit codes of the run that just
      // ended.
      return QueryStatus(name);
    case SERVICE_CONTROL_INTERROGATE: return QueryStatus(name);
    default: throw ScmError(ERROR_INVALID_SERVICE_CONTROL);  // the framework accepts no pause or continue
  }
}

}  // namespace qta::svc::systemd

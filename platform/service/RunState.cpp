// The run folder: one status file per service, replaced atomically, and the database lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/service/ServiceControl.h"
#include "platform/service/SystemdControl.h"
#include "platform/service/SystemdUnit.h"

namespace qta::svc {
namespace {

// A name becomes a file name in the run folder: nothing that could leave the folder.
void CheckName(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..")
    throw ScmError(ERROR_INVALID_SERVICE_NAME, std::string(name));
}

std::string EnsureRunDir() {
  std::string dir = RunDir();
  // mkdir creates the last folder of the path only, so a missing parent is an error here, while a
  // folder left by an earlier run is fine.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) throw ScmError(ERROR_ACCESS_DENIED, dir);
  return dir;
}

// The process's start time (clock ticks since boot), so that a reused pid is not taken for the service.
unsigned long long ProcessStartTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses, which may itself hold blanks and
  // parentheses, as in "12 (a) b) S 1". Only the last ")" reliably ends it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The text after the name starts with field 3, the state letter, so counting from 3 makes i the
  // field number of proc's stat line; field 22 is the start time. A process that cannot be read
  // gives 0.
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  return 0;
}

char ProcessStateLetter(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

}  // namespace

std::string RunDir() {
  // A variable that is set but empty counts as unset. The service and the programs controlling it
  // must see the same value, or they look for each other's files in different folders.
  const char* dir = std::getenv("QTA_SCM_RUNDIR");
  return dir && *dir ? dir : "/run/qta-scm";
}

std::string StatusFilePath(std::string_view name) {
  CheckName(name);
  return RunDir() + "/" + std::string(name) + ".status";
}

std::string ReasonFilePath(std::string_view name) {
  CheckName(name);
  return RunDir() + "/" + std::string(name) + ".reason";
}

std::string SocketPath(std::string_view name) {
  CheckName(name);
  return RunDir() + "/" + std::string(name) + ".sock";
}

bool ProcessAlive(int pid) {
  // To kill, 0 and negative numbers mean process groups, so they must not get that far.
  if (pid <= 0) return false;
  // Signal 0 only probes. Just ESRCH proves the process gone: EPERM, for one, means it exists
  // under another user.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const char state = ProcessStateLetter(pid);
  return state != 'Z' && state != 'X' && state != '?';
}

void WriteServiceStatus(std::string_view name, const ServiceStatus& status) {
  const std::string path = StatusFilePath(name);
  EnsureRunDir();
  std::ostringstream text;
  text << "type=" << status.serviceType << "\nstate=" << status.currentState << "\naccepted=" << status.controlsAccepted
       << "\nwin32_exit=" << status.win32ExitCode << "\nservice_exit=" << status.serviceSpecificExitCode
       << "\ncheck_point=" << status.checkPoint << "\nwait_hint=" << status.waitHint << "\npid=" << status.pid
       << "\npid_start=" << (status.pid > 0 ? ProcessStartTime(status.pid) : 0) << "\n";
  // The new status is built beside the real file and renamed over it, so a reader finds either the
  // old text or the new one, never half of it. The pid in the name keeps two processes from
  // writing into the same temporary file.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw ScmError(ERROR_ACCESS_DENIED, temp);
  const std::string bytes = text.str();
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw ScmError(ERROR_ACCESS_DENIED, path);
  }
}

ServiceStatus QueryServiceStatus(std::string_view name) {
  return SystemdManages() ? systemd::QueryStatus(name) : QueryRunFolderStatus(name);
}

ServiceStatus QueryRunFolderStatus(std::string_view name) {
  std::ifstream in(StatusFilePath(name));
  ServiceStatus status;
  if (!in) return status;  // never started: stopped
  std::map<std::string, unsigned long long> values;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // A line without "=" is skipped, and a key that is absent from the file reads as 0 below.
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::strtoull(line.c_str() + eq + 1, nullptr, 10);
  }
  status.serviceType = static_cast<uint32_t>(values["type"]);
  status.currentState = static_cast<uint32_t>(values["state"]);
  status.controlsAccepted = static_cast<uint32_t>(values["accepted"]);
  status.win32ExitCode = static_cast<uint32_t>(values["win32_exit"]);
  status.serviceSpecificExitCode = static_cast<uint32_t>(values["service_exit"]);
  status.checkPoint = static_cast<uint32_t>(values["check_point"]);
  status.waitHint = static_cast<uint32_t>(values["wait_hint"]);
  status.pid = static_cast<int>(values["pid"]);
  if (status.currentState != SERVICE_STOPPED) {
    // A live pid alone is not enough. If the file says pid 500 started at 9000 and pid 500 now
    // shows 12000, the number went to another process and the service is gone. A recorded start of
    // 0 means it was unknown, and then the pid decides. The correction is made in the returned
    // copy; the file stays as it was.
    const bool same = status.pid > 0 && ProcessAlive(status.pid) &&
                      (values["pid_start"] == 0 || values["pid_start"] == ProcessStartTime(status.pid));
    if (!same) {
      // The process went without reporting: it crashed or was killed.
      status.currentState = SERVICE_STOPPED;
      status.controlsAccepted = 0;
      status.checkPoint = 0;
      status.waitHint = 0;
      status.pid = 0;
      // An exit code the service had already recorded is kept; 0 would make a crash look like a
      // normal end.
      if (status.win32ExitCode == 0) status.win32ExitCode = ERROR_PROCESS_ABORTED;
    }
  } else {
    status.pid = 0;
  }
  return status;
}

void ReportStartFailure(std::string_view name, uint32_t serviceExitCode, std::string_view reason) {
  std::string line(reason);
  // StartFailureReason reads one line back, so "bad port\nsee log" has to be stored as "bad port
  // see log" to survive whole.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  EnsureRunDir();
  std::ofstream(ReasonFilePath(name), std::ios::trunc) << line << '\n';
  ServiceStatus stopped;
  stopped.win32ExitCode = static_cast<uint32_t>(ERROR_SERVICE_SPECIFIC_ERROR);
  stopped.serviceSpecificExitCode = serviceExitCode;
  WriteServiceStatus(name, stopped);
}

std::string StartFailureReason(std::string_view name) {
  std::ifstream in(ReasonFilePath(name));
  std::string line;
  std::getline(in, line);
  // The program's own reason first; otherwise how systemd saw it end (a signal, a crash).
  if (line.empty() && SystemdManages()) return systemd::FailureReason(name);
  return line;
}

DatabaseLock::DatabaseLock() {
  const std::string path = EnsureRunDir() + "/.database.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw ScmError(ERROR_ACCESS_DENIED, path);
  // LOCK_NB makes a second locker fail at once instead of waiting for the first.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    throw ScmError(ERROR_SERVICE_DATABASE_LOCKED);
  }
}

DatabaseLock::~DatabaseLock() {
  // Closing the descriptor releases the lock. The file stays in the run folder for the next locker
  // to open.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qta::svc

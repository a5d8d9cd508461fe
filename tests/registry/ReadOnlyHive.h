#pragma once
// Runs a check in a child process that can read the hive file but not write it: as root (tests usually run as
// root, who may write any file) the child drops to the unprivileged user "nobody"; otherwise the file is made
// read-only. The check returns an empty text when it passed, else what went wrong.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qta::test {

inline std::string RunWithReadOnlyHive(const std::string& hivePath, const std::function<std::string()>& check) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string folder = hivePath.substr(0, hivePath.rfind('/'));
    std::string problem;
    if (::geteuid() == 0) {
      ::chmod(folder.c_str(), 0755);
      for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((hivePath + suffix).c_str(), 0644);
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        problem = "could not drop to the user nobody";
      }
    } else {
      ::chmod(hivePath.c_str(), 0444);
    }
    if (problem.empty() && ::access(hivePath.c_str(), W_OK) == 0) problem = "the hive is still writable";
    if (problem.empty() && ::access(hivePath.c_str(), R_OK) != 0) problem = "the hive is not readable";
    if (problem.empty()) problem = check();
    ssize_t ignored = ::write(pipeFds[1], problem.data(), problem.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string problem;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) problem.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the read-only child crashed";
  ::chmod(hivePath.c_str(), 0600);
  return problem;
}

}  // namespace qta::test

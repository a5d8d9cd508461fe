#pragma once
// Runs a program to its end and measures it: its wall time, its exit status and its own peak resident memory.
// The peak is read from the running child (/proc/PID/status, VmHWM): the figure wait4 reports starts from the
// bench's own high-water mark, which the kernel carries over the spawn.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qta::bench {

struct MeasuredRun {
  double seconds = 0;
  long peakRssKiB = 0;
  int exitCode = -1;
};

// The peak resident memory of a running process, 0 once it has ended.
inline long PeakRssKiB(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

// Standard output goes to /dev/null (as to a pipe read by another program), and standard error too when asked.
inline MeasuredRun RunMeasured(const std::vector<std::string>& argv, bool discardErrors) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (discardErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  std::atomic<bool> ended = false;
  std::atomic<long> peakKiB = 0;
  std::thread watcher([&] {
    while (!ended) {
      peakKiB = std::max(peakKiB.load(), PeakRssKiB(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int status = 0;
  waitpid(pid, &status, 0);
  ended = true;
  watcher.join();
  MeasuredRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peakRssKiB = peakKiB;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace qta::bench

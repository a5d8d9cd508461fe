/*
 * Starts programs as child processes, collects their output and exit codes, and provides temporary
 * folders, environment variables, listeners and small file and time helpers. RunProcess and
 * ChildProcess both start through Spawn: the first waits for the end, the second lets a test read
 * lines while the child runs, and Simulator builds on it. The environment classes change variables
 * of the whole process and restore the old values when destroyed, so overlapping scopes must end
 * in the reverse order of their start.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace qta::test {
namespace fs = std::filesystem;

namespace {

// A variable set to "" counts as unset here, unlike in GetEnv.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Keeps unset apart from empty, so that a restore can either remove the variable or set it to "".
std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// A child ended by a signal gets 128 plus the signal's number, as shells report it: SIGKILL (9)
// gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Starts argv with the extra environment; the child's stdout and stderr go to the given descriptors (or stay
// this process's when -1). Standard input is /dev/null.
int Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv, int outFd,
          int errFd) {
  if (argv.empty()) throw std::invalid_argument("Spawn: empty argument vector");
  std::vector<std::string> envStrings;
  // An inherited entry whose name is in extraEnv is left out, as two entries of one name would
  // leave it open which one the child sees.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (!extraEnv.count(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : extraEnv) envStrings.push_back(name + "=" + value);
  // The pointers lead into argv and envStrings, so envStrings must not grow after this. Everything
  // is built before fork because the child of a process with several threads may call only
  // async-signal-safe functions until execve, and allocating memory is not one.
  std::vector<char*> args, envs;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : envStrings) envs.push_back(e.data());
  envs.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // The copies dup2 makes do not carry close-on-exec, so they survive execve while the pipe ends
    // opened with O_CLOEXEC close.
    if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    // Own process group, so that a test can end the child and whatever it started.
    setpgid(0, 0);
    // execve does not search PATH, so argv[0] must be a path. It returns only on failure; _exit
    // then leaves without running the parent's exit handlers or flushing its copied buffers.
    execve(args[0], args.data(), envs.data());
    _exit(127);
  }
  return pid;
}

// Does a single read. End of file or a lasting error clears open; EINTR and EAGAIN leave it set,
// so the caller polls again.
void ReadAvailable(int fd, std::string& into, bool& open) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<size_t>(n));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN)) open = false;
}

}  // namespace

std::string BinPath(std::string_view program) {
  return EnvOr("QTA_BIN_DIR", QTA_DEFAULT_BIN_DIR) + "/" + std::string(program);
}

std::string SourcePath(std::string_view relative) {
  return EnvOr("QTA_SOURCE_DIR", QTA_DEFAULT_SOURCE_DIR) + "/" + std::string(relative);
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "qta-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  fs::remove_all(path_, ignored);
}

TestEnvironment::TestEnvironment() {
  const std::map<std::string, std::string> values = {
      {"QTA_REGISTRY", hivePath()}, {"QTA_SCM_RUNDIR", runDir()}, {"QTA_DEPLOYMENT", deploymentPath()}};
  fs::copy_file(SourcePath("packaging/qta-deployment.ini"), deploymentPath());
  // The mode is replaced whole: the owner can edit the copy even if the source is read-only, and
  // group and others have no access.
  fs::permissions(deploymentPath(), fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& [name, value] : values) {
    // The old value must be saved before setenv, or the destructor would put back the test's own
    // value.
    saved_[name] = GetEnv(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
}

TestEnvironment::~TestEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

// A name without a value is unset for the scope, while one with "" is set and empty.
ScopedEnv::ScopedEnv(const EnvValues& values) {
  for (const auto& [name, value] : values) {
    saved_[name] = GetEnv(name);
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
                         std::chrono::seconds timeout) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = Spawn(argv, extraEnv, out[1], err[1]);
  // The parent must give up its write ends, or the reads would never meet the end of the output.
  close(out[1]);
  close(err[1]);

  ProcessResult result;
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The loop ends when both streams are closed, not when the child exits, so a process it left
  // behind that still holds a pipe keeps the loop going up to the deadline.
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The minus addresses the whole process group, so what the child started ends too.
      kill(-pid, SIGKILL);
      ADD_FAILURE() << argv[0] << " did not end within " << timeout.count() << " s";
      break;
    }
    // poll ignores a descriptor of -1, so a stream that has ended no longer wakes the loop. Both
    // streams are watched together because a child blocked on a full stderr pipe would never
    // finish if only stdout were read.
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    if (fds[0].revents) ReadAvailable(out[0], result.out, outOpen);
    if (fds[1].revents) ReadAvailable(err[0], result.err, errOpen);
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = DecodeStatus(status);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Only stdout is piped; with -1 the child writes its errors to the test's own stderr.
  pid_ = Spawn(argv, extraEnv, out[1], -1);
  close(out[1]);
  outFd_ = out[0];
}

ChildProcess::~ChildProcess() {
  Stop();
  if (outFd_ >= 0) close(outFd_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool open = outFd_ >= 0;
  while (true) {
    // Buffered lines come first, even with a timeout of 0 or after the child has ended. Output
    // "a\nb" gives "a" and then nothing, as "b" without its line break stays in the buffer.
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!open || left.count() <= 0) return std::nullopt;
    pollfd fd{outFd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) > 0) ReadAvailable(outFd_, buffer_, open);
  }
}

bool ChildProcess::Running() {
  // An ended child can be collected just once, so its decoded status is kept and later calls
  // answer from it.
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = DecodeStatus(status);
    return false;
  }
  return true;
}

void ChildProcess::Kill(int signal) {
  // Running comes first because the system may give a collected pid to another process.
  if (Running()) kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // The condition itself collects the child and fills status_, so the result is empty only if the
  // child is still running at the timeout.
  WaitFor([this] { return !Running(); }, timeout);
  return status_;
}

void ChildProcess::Stop() {
  if (!Running()) return;
  // SIGTERM goes to the child alone, which leaves it 5 seconds to end what it started. After that
  // SIGKILL goes to its group, and to the child itself in case it leads no group.
  kill(pid_, SIGTERM);
  if (!Wait(std::chrono::seconds(5))) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

Simulator::Simulator(std::string_view program, const std::vector<std::string>& args)
    : process_([&] {
        // Port 0 lets the system pick a free port. The first line the program prints must be that
        // port, as the constructor parses it as a number.
        std::vector<std::string> argv{BinPath(program), "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
      }()) {
  auto line = process_.ReadLine();
  if (!line) throw std::runtime_error(std::string(program) + " printed no port");
  port_ = std::stoi(*line);
}

Certificate MakeLoopbackCertificate(const TempDir& dir) {
  Certificate made{dir.file("cert.pem"), dir.file("key.pem")};
  auto result =
      RunProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.key, "-out",
                  made.cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return made;
}

LoopbackListener::LoopbackListener(int backlog) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, backlog) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error(std::string("cannot listen on loopback: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { close(fd_); }

// A file that cannot be opened gives "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The whole message must match, not a part of it. An exception not derived from std::runtime_error
// passes through to the caller.
void ExpectError(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

std::string LocalTimeText(const char* format, long secondsFromNow) {
  // A negative offset gives a past time: -86400 is 24 hours ago.
  const std::time_t when = std::time(nullptr) + secondsFromNow;
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a timeout of 0,
  // and once more after the last sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace qta::test

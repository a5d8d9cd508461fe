#pragma once
// Fixtures every test folder shares: a private folder, hive and deployment file per test, programs of the
// build started as real processes, and simulators started on a free loopback port.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qta::test {

// $QTA_BIN_DIR (set by ctest) + "/" + program.
std::string BinPath(std::string_view program);
// $QTA_SOURCE_DIR + "/" + relative path.
std::string SourcePath(std::string_view relative);

// A fresh folder under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Points this process (and the children it starts) at a private hive ($QTA_REGISTRY), run folder
// ($QTA_SCM_RUNDIR) and deployment file ($QTA_DEPLOYMENT, a copy of packaging/qta-deployment.ini), and puts
// the previous values back when it goes.
class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  const TempDir& dir() const { return dir_; }
  std::string hivePath() const { return dir_.file("hklm.db"); }
  std::string runDir() const { return dir_.file("run"); }
  std::string deploymentPath() const { return dir_.file("qta-deployment.ini"); }

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Sets environment variables (an empty optional unsets one) and puts the previous values back when it goes.
using EnvValues = std::map<std::string, std::optional<std::string>>;
class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvValues& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct ProcessResult {
  int exitCode = -1;  // 128 + signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the arguments, no shell; standard input is /dev/null. Extra environment entries
// are added to this process's. Fails the test (and kills the child) past the time-out.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {},
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// A child process that runs until stopped or destroyed (SIGTERM, then SIGKILL after 5 s).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of the child's standard output (without the line break); nothing at end of output or after
  // the time-out.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int pid() const { return pid_; }
  bool Running();
  void Kill(int signal);
  // Waits for the end; exit code as in ProcessResult, or nothing after the time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Stop();

 private:
  int pid_ = -1;
  int outFd_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// A simulator of the build (faceid-sim, factorial-sim, cloud-sim, biostar-sim) started with "--port 0" and the
// given arguments. Every simulator prints the port it listens on, alone, as its first line of standard output.
class Simulator {
 public:
  Simulator(std::string_view program, const std::vector<std::string>& args = {});
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  int port_ = 0;
};

// A self-signed certificate for 127.0.0.1 (cert.pem and key.pem in the folder), made with openssl; fails the
// test when it cannot be made.
struct Certificate {
  std::string cert;
  std::string key;
};
Certificate MakeLoopbackCertificate(const TempDir& dir);

// A TCP socket listening on a free loopback port, closed when the object goes; for tests that play a raw peer.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 4);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Reads a whole file; empty when it does not exist.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
// Fails the test unless the call raises a std::runtime_error whose message is exactly message.
void ExpectError(const std::function<void()>& call, const std::string& message);
// The local time secondsFromNow seconds from now in strftime's format (LocalTimeText("%Y-%m-%d", -86400) is
// yesterday's date).
std::string LocalTimeText(const char* format, long secondsFromNow = 0);
// Polls the condition every 20 ms until it holds or the time-out passes; returns whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace qta::test

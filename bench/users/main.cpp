// bench_users: one users run of the service (`QTA_TALVORA run refresh-users`) over three simulated terminals,
// for 1,000 and then 5,000 Factorial employees. For each size it times every terminal pass of a first run
// (every user created) and of a second one (every user read back and found in step), counts the commands each
// terminal received, and then prints how the pass time grew from the small to the large company: a linear
// walk grows with the employee count (ratio 1.0 per employee), a scan of the user list per employee does not.
//
//   bench_users [--employees N ...]   (default: 1000 5000)

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/SettingsKeys.h"
#include "tests/support/ServiceSandbox.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using qta::test::ServiceSandbox;
using qta::test::Simulator;

constexpr int kTerminals = 3;
constexpr const char* kApiKey = "bench-users-key";

struct RunResult {
  std::vector<double> passSeconds;  // one per terminal
  std::vector<size_t> commands;     // commands each terminal received in this run
  bool ok = false;
};

size_t LineCount(const std::string& path) {
  const std::string text = qta::test::ReadFile(path);
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class Company {
 public:
  explicit Company(int employees) {
    box_.SetSchedules();
    const std::string conf(ServiceSandbox::SettingsFolder);
    factorial_ = std::make_unique<Simulator>(
        "factorial-sim", std::vector<std::string>{"--api-key", kApiKey, "--employees", std::to_string(employees)});
    std::vector<std::string> lines = {
        conf + "\t" + qta::keys::AccountUrl(1) + "\tsz\t" + factorial_->url(),
        conf + "\t" + std::string(qta::keys::EndpointEmployees) + "\tsz\t/api/2026-07-01/resources/employees/employees",
        conf + "\t" + std::string(qta::keys::IdentityTypeForNewUser) + "\tdword\t0",
        conf + "\t" + std::string(qta::keys::HanvonId) + "\tsz\tid"};
    for (int n = 1; n <= kTerminals; ++n) {
      logs_.push_back(box_.env().dir().file("terminal-" + std::to_string(n) + ".log"));
      terminals_.push_back(std::make_unique<Simulator>("faceid-sim", std::vector<std::string>{"--log", logs_.back()}));
      lines.push_back(conf + "\t" + qta::keys::TerminalIp(n) + "\tsz\t127.0.0.1");
      lines.push_back(conf + "\t" + qta::keys::TerminalPort(n) + "\tsz\t" + std::to_string(terminals_.back()->port()));
      lines.push_back(conf + "\t" + qta::keys::TerminalType(n) + "\tsz\t" + (n == 1 ? "F710-Alg-26" : "F810-Alg-31"));
    }
    box_.Import(lines);
    box_.Set(conf, qta::keys::AccountApiKey(1), "secret", kApiKey);
  }

  // One run; a pass lasts from its terminal's first command to the next terminal's (the last one: to the end
  // of the run).
  RunResult Run() {
    RunResult result;
    std::vector<size_t> before;
    for (const auto& log : logs_) before.push_back(LineCount(log));
    std::vector<Clock::time_point> starts(kTerminals);
    std::vector<bool> started(kTerminals, false);
    qta::test::ChildProcess run({box_.program(), "run", "refresh-users"});
    const auto deadline = Clock::now() + std::chrono::minutes(20);
    while (run.Running()) {
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "bench_users: the run did not end within 20 minutes\n");
        run.Stop();
        return result;
      }
      for (int n = 0; n < kTerminals; ++n)
        if (!started[n] && LineCount(logs_[n]) > before[n]) {
          started[n] = true;
          starts[n] = Clock::now();
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto end = Clock::now();
    result.ok = run.Wait().value_or(-1) == 0 && box_.Log().find("END refresh-users") != std::string::npos;
    for (int n = 0; n < kTerminals; ++n) {
      if (!started[n]) return result;
      const auto until = n + 1 < kTerminals ? starts[n + 1] : end;
      result.passSeconds.push_back(std::chrono::duration<double>(until - starts[n]).count());
      result.commands.push_back(LineCount(logs_[n]) - before[n]);
    }
    result.ok = result.ok && box_.Get(std::string(ServiceSandbox::SettingsFolder), qta::keys::InfoFactorialUsers) != "";
    return result;
  }

 private:
  ServiceSandbox box_;
  std::unique_ptr<Simulator> factorial_;
  std::vector<std::unique_ptr<Simulator>> terminals_;
  std::vector<std::string> logs_;
};

double Total(const RunResult& r) {
  double t = 0;
  for (double s : r.passSeconds) t += s;
  return t;
}

void Print(const char* what, int employees, const RunResult& r) {
  std::printf("%-12s %6d employees:", what, employees);
  for (size_t n = 0; n < r.passSeconds.size(); ++n)
    std::printf("  terminal %zu %7.3f s (%zu commands)", n + 1, r.passSeconds[n], r.commands[n]);
  std::printf("  | %.1f us per employee and terminal\n", 1e6 * Total(r) / (employees * kTerminals));
}

void SetUpEnvironment() {
  if (!std::getenv("QTA_BIN_DIR"))
    setenv("QTA_BIN_DIR", std::filesystem::canonical("/proc/self/exe").parent_path().c_str(), 1);
  if (!std::getenv("QTA_SOURCE_DIR")) setenv("QTA_SOURCE_DIR", QTA_DEFAULT_SOURCE_DIR, 1);
  if (!std::getenv("LANG")) setenv("LANG", "C.UTF-8", 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::setlocale(LC_ALL, "") || std::string(std::setlocale(LC_ALL, nullptr)) == "C")
    std::setlocale(LC_ALL, "C.UTF-8");
  SetUpEnvironment();
  std::vector<int> sizes;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--employees") sizes.push_back(std::atoi(argv[i + 1]));
  if (sizes.empty()) sizes = {1000, 5000};

  std::vector<std::pair<RunResult, RunResult>> results;
  for (int employees : sizes) {
    Company company(employees);
    RunResult first = company.Run();
    Print("first run", employees, first);
    RunResult second = company.Run();
    Print("second run", employees, second);
    if (!first.ok || !second.ok) {
      std::fprintf(stderr, "bench_users: the run with %d employees did not complete\n", employees);
      return 1;
    }
    results.emplace_back(first, second);
  }
  // Growth of the time per employee from the smallest to the largest company: 1.0 is linear.
  const double scale = static_cast<double>(sizes.back()) / sizes.front();
  std::printf(
      "growth from %d to %d employees (x%.1f): first run x%.2f, second run x%.2f;"
      " per employee: first run x%.2f, second run x%.2f (1.00 = linear)\n",
      sizes.front(), sizes.back(), scale, Total(results.back().first) / Total(results.front().first),
      Total(results.back().second) / Total(results.front().second),
      Total(results.back().first) / Total(results.front().first) / scale,
      Total(results.back().second) / Total(results.front().second) / scale);
  return 0;
}

// bench_users: users runs of the service (`QTA_TALVORA run refresh-users`) over three simulated terminals, for
// 1,000 and then 5,000 Factorial employees. For each size it times every terminal pass of a first run (every user
// created) and of five runs that find every user in step, each against a replay of the very commands that
// terminal received, sent again on one connection with nothing converted (in alternated pairs: the replay of
// the previous run first in odd rounds). Prints the medians, the service's pass rate against the replay (aim:
// 0.7 or more) and how the pass time grew from the small to the large company (1.0 per employee: linear).
//
//   bench_users [--employees N ...]   (default: 1000 5000)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/RawTerminal.h"
#include "common/SettingsKeys.h"
#include "platform/shell/CodePage.h"
#include "tests/support/ServiceSandbox.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using qta::test::ServiceSandbox;
using qta::test::Simulator;

constexpr int kTerminals = 3;
constexpr const char* kApiKey = "bench-users-key";

constexpr int kRounds = 5;

struct RunResult {
  std::vector<double> passSeconds;  // one per terminal
  std::vector<size_t> commands;     // commands each terminal received in this run
  std::vector<size_t> firstLine;    // where the run's commands begin in each terminal's log
  bool ok = false;
};

size_t LineCount(const std::string& path) {
  const std::string text = qta::test::ReadFile(path);
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

std::uintmax_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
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
    std::vector<std::uintmax_t> beforeSize;
    for (const auto& log : logs_) {
      before.push_back(LineCount(log));
      beforeSize.push_back(FileSize(log));
    }
    result.firstLine = before;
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
      // The size tells that a log grew without reading it, which would take the service's processor time.
      for (int n = 0; n < kTerminals; ++n)
        if (!started[n] && FileSize(logs_[n]) > beforeSize[n]) {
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

  // The commands of a run, one list per terminal, in the terminal's code page as they crossed the wire.
  std::vector<std::vector<std::string>> Commands(const RunResult& run) const {
    std::vector<std::vector<std::string>> commands(kTerminals);
    for (int n = 0; n < kTerminals; ++n) {
      const std::string text = qta::test::ReadFile(logs_[n]);
      size_t line = 0;
      for (size_t at = 0; at < text.size(); ++line) {
        const size_t end = text.find('\n', at);
        if (line >= run.firstLine[n] && line < run.firstLine[n] + run.commands[n]) {
          std::string command;
          const std::string escaped = text.substr(at, end - at);
          for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == 'r' || escaped[i + 1] == 'n')) {
              command += escaped[++i] == 'r' ? '\r' : '\n';
            } else {
              command += escaped[i];
            }
          }
          commands[n].push_back(qta::cp::FromUtf8(command, qta::cp::CP_GBK));
        }
        at = end == std::string::npos ? text.size() : end + 1;
      }
    }
    return commands;
  }

  // Each terminal's commands sent again on one connection; the time of each terminal's replay.
  std::vector<double> Replay(const std::vector<std::vector<std::string>>& commands) {
    std::vector<double> seconds;
    for (int n = 0; n < kTerminals; ++n) {
      const auto start = Clock::now();
      qta::bench::RawTerminal terminal(terminals_[n]->port());
      for (const std::string& command : commands[n]) terminal.Exchange(command);
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return seconds;
  }

 private:
  ServiceSandbox box_;
  std::unique_ptr<Simulator> factorial_;
  std::vector<std::unique_ptr<Simulator>> terminals_;
  std::vector<std::string> logs_;
};

double Total(const std::vector<double>& seconds) {
  double t = 0;
  for (double s : seconds) t += s;
  return t;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Print(const char* what, int employees, const RunResult& r, const std::vector<double>& replay) {
  std::printf("%-12s %6d employees:", what, employees);
  for (size_t n = 0; n < r.passSeconds.size(); ++n)
    std::printf("  terminal %zu %7.3f s (%zu commands, replay %.3f s)", n + 1, r.passSeconds[n], r.commands[n],
                replay[n]);
  std::printf("  | %.1f us per employee and terminal\n", 1e6 * Total(r.passSeconds) / (employees * kTerminals));
}

void SetUpEnvironment() {
  if (!std::getenv("QTA_BIN_DIR"))
    setenv("QTA_BIN_DIR", std::filesystem::canonical("/proc/self/exe").parent_path().c_str(), 1);
  if (!std::getenv("QTA_SOURCE_DIR")) setenv("QTA_SOURCE_DIR", QTA_DEFAULT_SOURCE_DIR, 1);
  if (!std::getenv("LANG")) setenv("LANG", "C.UTF-8", 1);
}

struct SizeResult {
  double firstPass = 0, firstReplay = 0;
  double steadyPass = 0, steadyReplay = 0;  // medians of the rounds
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::setlocale(LC_ALL, "") || std::string(std::setlocale(LC_ALL, nullptr)) == "C")
    std::setlocale(LC_ALL, "C.UTF-8");
  SetUpEnvironment();
  std::vector<int> sizes;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--employees") sizes.push_back(std::atoi(argv[i + 1]));
  if (sizes.empty()) sizes = {1000, 5000};

  std::vector<SizeResult> results;
  for (int employees : sizes) {
    Company company(employees);
    SizeResult size;
    RunResult first = company.Run();
    if (!first.ok) {
      std::fprintf(stderr, "bench_users: the first run with %d employees did not complete\n", employees);
      return 1;
    }
    const std::vector<double> firstReplay = company.Replay(company.Commands(first));
    Print("first run", employees, first, firstReplay);
    size.firstPass = Total(first.passSeconds);
    size.firstReplay = Total(firstReplay);
    std::vector<double> passes, replays;
    std::vector<std::vector<std::string>> commands;
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 1) replays.push_back(Total(company.Replay(commands)));
      RunResult run = company.Run();
      if (!run.ok) {
        std::fprintf(stderr, "bench_users: a run with %d employees did not complete\n", employees);
        return 1;
      }
      commands = company.Commands(run);
      passes.push_back(Total(run.passSeconds));
      if (round % 2 == 0) {
        const std::vector<double> replay = company.Replay(commands);
        replays.push_back(Total(replay));
        if (round == 0) Print("in step", employees, run, replay);
      }
    }
    size.steadyPass = Median(passes);
    size.steadyReplay = Median(replays);
    std::printf(
        "%6d employees: first run %.3f s against a replay of %.3f s (%.2f); in step, median of %d: %.3f s "
        "against %.3f s (%.2f; aim 0.70 or more)\n",
        employees, size.firstPass, size.firstReplay, size.firstReplay / size.firstPass, kRounds, size.steadyPass,
        size.steadyReplay, size.steadyReplay / size.steadyPass);
    results.push_back(size);
  }
  if (results.size() > 1) {
    // Growth of the time per employee from the smallest to the largest company: 1.0 is linear.
    const double scale = static_cast<double>(sizes.back()) / sizes.front();
    std::printf(
        "growth from %d to %d employees (x%.1f), per employee: first run x%.2f, in step x%.2f (1.00 = linear)\n",
        sizes.front(), sizes.back(), scale, results.back().firstPass / results.front().firstPass / scale,
        results.back().steadyPass / results.front().steadyPass / scale);
  }
  return 0;
}

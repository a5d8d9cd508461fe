// Collection speed: 50,000 records read from one simulated terminal into the punch store, against the time
// the same GetRecord reply takes to arrive alone (the bare transfer), both measured in this run. Prints
// records per second and the ratio; the aim is collection within 3 times the bare transfer.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/APIRegistry.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "platform/shell/CodePage.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/TaskRefreshPunch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Records = 50000;
constexpr int Rounds = 5;
const std::string From = "2020-01-01 00:00:00";

// faceid-sim beside this program, serving the state file; stopped when the object goes.
class Terminal {
 public:
  explicit Terminal(const std::string& state) {
    const std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "faceid-sim";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {program, "--port", "0", "--state", state};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("faceid-sim printed no port");
  }
  ~Terminal() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

void WriteState(const std::string& path) {
  nlohmann::ordered_json state;
  state["records"] = nlohmann::ordered_json::array();
  for (int i = 0; i < Records; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2020-%02d-%02d %02d:%02d:%02d", 1 + i / 4200, 1 + (i / 150) % 26, (i / 60) % 24,
                  i % 60, (i * 7) % 60);
    state["records"].push_back({{"time", time},
                                {"id", std::to_string(1000 + i % 300)},
                                {"name", "Worker " + std::to_string(i % 300)},
                                {"workcode", std::to_string(i % 5)}});
  }
  std::ofstream(path) << state.dump();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  qta::cp::EnsureUtf8Locale();
  const fs::path dir = fs::temp_directory_path() / ("qta-bench-collect-" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("QTA_REGISTRY", (dir / "hklm.db").c_str(), 1);
  int status = 0;
  try {
    qta::InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
    qta::TAPIRegistry(qta::App().AppServiceName, true)
        .WriteString(qta::keys::ServiceImagePath, (dir / "QTA_TALVORA").string());
    WriteState((dir / "terminal.json").string());
    Terminal terminal((dir / "terminal.json").string());
    const std::string port = std::to_string(terminal.port());
    qta::TAPIRegistry settings(qta::App().AppSettingsFolder, true);
    settings.WriteString(qta::keys::TerminalIp(1), "127.0.0.1");
    settings.WriteString(qta::keys::TerminalPort(1), port);
    qta::TAppService host(nullptr);
    const std::string to = "2030-01-01 00:00:00";

    std::vector<double> bare, collect;
    for (int round = 0; round < Rounds; ++round) {
      qta::TFaceID client;
      auto start = Clock::now();
      client.Start("127.0.0.1", port);
      const std::string reply = client.Execute("GetRecord(start_time=\"" + From + "\" end_time=\"" + to + "\")");
      client.Stop();
      bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (reply.size() < static_cast<size_t>(Records) * 60) throw std::runtime_error("short reply");

      settings.WriteString(qta::keys::LastRead(1), From);
      fs::remove(dir / "DDBB.db");
      qta::TdmDDBB db;
      db.connectar((dir / "DDBB.db").string());
      start = Clock::now();
      qta::CollectPunches(host, settings, db);
      collect.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      db.desconnectar();
    }
    std::ifstream log(host.LogFilePath());
    const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (logText.find("#ok=" + std::to_string(Records) + " / #errors=0") == std::string::npos)
      throw std::runtime_error("the collection did not queue every record:\n" + logText);
    const double bareTime = Median(bare), collectTime = Median(collect);
    std::printf("records: %d (median of %d rounds)\n", Records, Rounds);
    std::printf("bare transfer: %.3f s (%.0f records/s)\n", bareTime, Records / bareTime);
    std::printf("collection:    %.3f s (%.0f records/s)\n", collectTime, Records / collectTime);
    std::printf("ratio collection / bare transfer: %.2f (aim: at most 3)\n", collectTime / bareTime);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-collect: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}

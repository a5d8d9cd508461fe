// Collection speed: 50,000 records read from one simulated terminal into the punch store, against the lean
// collector (the same durable rows written as a lean C program would: bench/collect/LeanCollector.h) and a raw
// socket read of the same GetRecord reply (one frame out, one in, nothing converted), in rounds that alternate
// their order. Prints records per second, the ratio to the lean collector (aim: at most 1.3) and, as a figure,
// to the raw read; then the peak memory of a 1,000-record and a 100,000-record collection, each in a process of
// its own, against the reply's size. The store goes where TMPDIR says: /dev/shm gives a run on tmpfs.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/collect/LeanCollector.h"
#include "bench/support/RawTerminal.h"
#include "common/APIRegistry.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "platform/shell/CodePage.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/PunchCollection.h"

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

struct Record {
  std::string time, id, name, workcode;
};

// Record i of the terminal: one every 61 s from 2020-01-01 on, in months of 28 days.
Record RecordAt(int i) {
  const long at = i * 61L;
  const long day = at / 86400, second = at % 86400;
  char time[32];
  std::snprintf(time, sizeof time, "2020-%02ld-%02ld %02ld:%02ld:%02ld", 1 + day / 28, 1 + day % 28, second / 3600,
                second / 60 % 60, second % 60);
  return {time, std::to_string(1000 + i % 300), "Worker " + std::to_string(i % 300), std::to_string(i % 5)};
}

// Written as it goes, without a document in memory: the peak of a collection is measured in this process.
void WriteState(const std::string& path, int records) {
  std::ofstream out(path);
  out << "{\"records\":[";
  for (int i = 0; i < records; ++i) {
    const Record r = RecordAt(i);
    out << (i == 0 ? "" : ",") << "{\"time\":\"" << r.time << "\",\"id\":\"" << r.id << "\",\"name\":\"" << r.name
        << "\",\"workcode\":\"" << r.workcode << "\"}";
  }
  out << "]}";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The floor of a read: one frame out and the reply frame in over a plain socket, nothing converted; its size.
size_t RawRead(int port, const std::string& command) { return qta::bench::RawTerminal(port).Exchange(command).size(); }

// A folder with the service's settings and one terminal serving records; removed when the object goes.
const std::string& ReadCommand() {
  static const std::string command = "GetRecord(start_time=\"" + From + "\" end_time=\"2030-01-01 00:00:00\")";
  return command;
}

class Collection {
 public:
  explicit Collection(int records)
      : dir_(fs::temp_directory_path() / ("qta-bench-collect-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    setenv("QTA_REGISTRY", (dir_ / "hklm.db").c_str(), 1);
    qta::InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
    qta::TAPIRegistry(qta::App().AppServiceName, true)
        .WriteString(qta::keys::ServiceImagePath, (dir_ / "QTA_TALVORA").string());
    WriteState((dir_ / "terminal.json").string(), records);
    terminal_.emplace((dir_ / "terminal.json").string());
    settings_.emplace(qta::App().AppSettingsFolder, true);
    settings_->WriteString(qta::keys::TerminalIp(1), "127.0.0.1");
    settings_->WriteString(qta::keys::TerminalPort(1), std::to_string(terminal_->port()));
    host_.emplace(nullptr);
  }
  ~Collection() {
    host_.reset();
    settings_.reset();
    terminal_.reset();
    fs::remove_all(dir_);
  }
  int port() const { return terminal_->port(); }
  // One collection from the start into a new store; its time.
  double Collect() {
    settings_->WriteString(qta::keys::LastRead(1), From);
    fs::remove(dir_ / "DDBB.db");
    qta::TdmDDBB db;
    db.connectar((dir_ / "DDBB.db").string());
    const auto start = Clock::now();
    qta::CollectPunches(*host_, *settings_, db);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    db.desconnectar();
    return seconds;
  }
  // The lean collector from the start into a new store of the service's schema; its time.
  double Lean() {
    fs::remove(dir_ / "DDBB.db");
    {
      qta::TdmDDBB db;
      db.connectar((dir_ / "DDBB.db").string());
      db.desconnectar();
    }
    qta::bench::LeanCollector lean((dir_ / "DDBB.db").string());
    const auto start = Clock::now();
    const int queued = lean.Collect(terminal_->port(), ReadCommand(), "1", "2030-01-01 00:00:00");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (queued != Records) throw std::runtime_error("the lean collector queued " + std::to_string(queued));
    return seconds;
  }
  // The store's part of a collection alone: the same records, already in memory, through the same two
  // statements each (remembered now, and so queued) in one commit.
  double StoreOnly(int records) {
    std::vector<Record> all;
    all.reserve(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i) all.push_back(RecordAt(i));
    fs::remove(dir_ / "DDBB.db");
    qta::TdmDDBB db;
    db.connectar((dir_ / "DDBB.db").string());
    const auto start = Clock::now();
    db.BeginBatch();
    for (const Record& r : all) {
      if (db.RememberCollected(r.id, r.workcode, r.time)) db.PunchInsert(r.id, r.name, r.workcode, r.time, "1", false);
    }
    db.CommitBatch();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    db.desconnectar();
    return seconds;
  }
  std::string Log() const {
    std::ifstream log(host_->LogFilePath());
    return {(std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>()};
  }

 private:
  fs::path dir_;
  std::optional<Terminal> terminal_;
  std::optional<qta::TAPIRegistry> settings_;
  std::optional<qta::TAppService> host_;
};

// --peak N: one collection of N records in this process; prints the reply's size and the peak memory.
int PeakChild(int records) {
  Collection collection(records);
  const size_t replyBytes = RawRead(collection.port(), ReadCommand());
  collection.Collect();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%zu %ld\n", replyBytes, usage.ru_maxrss);
  return collection.Log().find("#ok=" + std::to_string(records) + " / #errors=0") == std::string::npos ? 1 : 0;
}

// The reply size and peak memory (KiB) of a collection of that many records in a process of its own.
std::pair<size_t, long> Peak(int records) {
  const std::string self = fs::read_symlink("/proc/self/exe");
  FILE* child = popen((self + " --peak " + std::to_string(records)).c_str(), "r");
  if (child == nullptr) throw std::runtime_error("cannot start " + self);
  size_t bytes = 0;
  long kib = 0;
  const bool read = std::fscanf(child, "%zu %ld", &bytes, &kib) == 2;
  if (pclose(child) != 0 || !read) throw std::runtime_error("the collection of " + std::to_string(records) + " failed");
  return {bytes, kib};
}

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  try {
    if (argc == 3 && std::string(argv[1]) == "--peak") return PeakChild(std::atoi(argv[2]));
    std::vector<double> raw, lean, collect, store;
    {
      Collection collection(Records);
      // Each round runs the three in another order, so that none always comes first after a pause.
      for (int round = 0; round < Rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
          switch ((turn + round) % 3) {
            case 0: {
              const auto start = Clock::now();
              if (RawRead(collection.port(), ReadCommand()) < static_cast<size_t>(Records) * 60)
                throw std::runtime_error("short reply");
              raw.push_back(std::chrono::duration<double>(Clock::now() - start).count());
              break;
            }
            case 1: lean.push_back(collection.Lean()); break;
            default: collect.push_back(collection.Collect());
          }
        }
      }
      for (int round = 0; round < Rounds; ++round) store.push_back(collection.StoreOnly(Records));
      if (collection.Log().find("#ok=" + std::to_string(Records) + " / #errors=0") == std::string::npos)
        throw std::runtime_error("the collection did not queue every record:\n" + collection.Log());
    }
    const double rawTime = Median(raw), leanTime = Median(lean), collectTime = Median(collect);
    std::printf("records: %d (medians of %d rounds), store in %s\n", Records, Rounds,
                fs::temp_directory_path().c_str());
    std::printf("raw socket read: %.3f s (%.0f records/s)\n", rawTime, Records / rawTime);
    std::printf("lean collector:  %.3f s (%.0f records/s)\n", leanTime, Records / leanTime);
    std::printf("collection:      %.3f s (%.0f records/s)\n", collectTime, Records / collectTime);
    std::printf("ratio collection / lean collector: %.2f (aim: at most 1.3), %.2f us a record above it\n",
                collectTime / leanTime, (collectTime - leanTime) * 1e6 / Records);
    std::printf("ratio collection / raw read: %.2f (a figure; the raw read writes nothing)\n", collectTime / rawTime);
    std::printf("the store's part alone: %.3f s, %.2f times the raw read\n", Median(store), Median(store) / rawTime);
    const auto [smallBytes, smallKiB] = Peak(1000);
    const auto [largeBytes, largeKiB] = Peak(100000);
    std::printf("peak memory, 1,000-record read:   %.1f MiB (reply %.2f MiB)\n", smallKiB / 1024.0,
                smallBytes / 1048576.0);
    std::printf("peak memory, 100,000-record read: %.1f MiB (reply %.2f MiB)\n", largeKiB / 1024.0,
                largeBytes / 1048576.0);
    std::printf("growth / reply size: %.2f (aim: at most 2)\n",
                (largeKiB - smallKiB) * 1024.0 / static_cast<double>(largeBytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-collect: %s\n", e.what());
    return 1;
  }
  return 0;
}

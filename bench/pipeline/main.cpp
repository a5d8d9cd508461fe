// bench_pipeline: punches on three simulated terminals through "QTA_TALVORA run refresh-punch" (the whole run:
// start, collection and delivery) into factorial-sim, against two loops posting the same bodies to the same
// server: the bare libcurl keep-alive loop, and the durable floor (the same loop plus one synchronous SQLite
// commit per punch, the guarantee the service keeps). Five alternated rounds in one run; prints the medians,
// the service's ratios to both loops, its time a punch above the floor and its peak resident memory. --delay-ms
// makes factorial-sim answer every call after that long, for all three alike. The floor moves with the disk:
// TMPDIR=/dev/shm runs the stores and the floor's file on tmpfs, which leaves the processor's part.
//
//   bench_pipeline [punches] [--delay-ms N]

#include <curl/curl.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/MeasuredRun.h"
#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using Clock = std::chrono::steady_clock;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The baseline: one libcurl handle, one kept-alive connection, the same bodies and endpoint.
template <typename BeforeEach>
double BareLoopSeconds(const std::string& url, const std::vector<std::string>& bodies, BeforeEach beforeEach) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, (std::string("x-api-key: ") + FactorialApiKey).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const auto started = Clock::now();
  for (const std::string& body : bodies) {
    beforeEach();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 201))
      throw std::runtime_error("the bare loop's post was not accepted");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return seconds;
}

// The floor: the bare loop, and before each post one commit that removes the punch from a queue in a WAL SQLite
// file, synchronous as the store's.
double DurableFloorSeconds(const std::string& url, const std::vector<std::string>& bodies, const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE q (body TEXT NOT NULL);", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into q (body) values (?);", -1, &insert, nullptr);
  for (const std::string& body : bodies) {
    sqlite3_bind_text(insert, 1, body.c_str(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_stmt* take = nullptr;
  sqlite3_prepare_v2(db, "delete from q where rowid=(select min(rowid) from q);", -1, &take, nullptr);
  const double seconds = BareLoopSeconds(url, bodies, [&] {
    if (sqlite3_step(take) != SQLITE_DONE) throw std::runtime_error("the floor's commit failed");
    sqlite3_reset(take);
  });
  sqlite3_finalize(take);
  sqlite3_close(db);
  return seconds;
}

// Terminal n of three holds every third punch: toggles of employees 1..10, one second apart from yesterday
// 00:00:01 on, so that no two are copies of each other.
std::string TerminalState(int n, int punches) {
  Json records = Json::array();
  for (int i = n - 1; i < punches; i += 3) {
    const int second = i + 1;
    char time[32];
    std::snprintf(time, sizeof time, "%s %02d:%02d:%02d", Yesterday().c_str(), second / 3600, second / 60 % 60,
                  second % 60);
    records.push_back(Json{{"time", time}, {"id", std::to_string(1 + i % 10)}, {"name", "Worker"}, {"workcode", "0"}});
  }
  return Json{{"records", records}}.dump();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int Rounds = 5;

int Main(int punches, int delayMs) {
  if (punches < 1 || punches > 10000 || punches * 2 > 86400)
    throw std::invalid_argument("punches: 1 to 10000 (what factorial-sim's request log holds)");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TempDir states;
  std::vector<std::vector<std::string>> terminalArgs;
  for (int n = 1; n <= 3; ++n) {
    const std::string file = states.file("terminal" + std::to_string(n) + ".json");
    WriteFile(file, TerminalState(n, punches));
    terminalArgs.push_back({"--state", file});
  }
  std::vector<std::string> factorialArgs;
  if (delayMs > 0) factorialArgs = {"--reply-delay-ms", std::to_string(delayMs)};

  std::vector<double> service, bare, floor;
  long peakRssKiB = 0;
  std::vector<std::string> bodies;
  for (int round = 0; round < Rounds; ++round) {
    // A fresh world each round: the same punches queued again, the same server.
    PunchWorld world(3, terminalArgs, factorialArgs);
    const std::string url = world.factorial().url() + ShiftsPath + "toggle_clock";
    auto runService = [&] {
      httplib::Client(world.factorial().url()).Delete("/__sim/requests");
      const bench::MeasuredRun usage = bench::RunMeasured({world.box().program(), "run", "refresh-punch"}, true);
      if (usage.exitCode != 0) throw std::runtime_error("the punch run failed");
      std::vector<std::string> sent;
      for (const FactorialCall& call : world.Calls()) sent.push_back(call.body);
      const std::string summary = "BBDD to Factorial - PostFitxatge -> #ok=" + std::to_string(punches) + " / #errors=0";
      if (static_cast<int>(sent.size()) != punches || world.LogLines(summary).size() != 1)
        throw std::runtime_error("the service delivered " + std::to_string(sent.size()) + " of " +
                                 std::to_string(punches) + " punches");
      if (bodies.empty()) bodies = std::move(sent);
      service.push_back(usage.seconds);
      peakRssKiB = std::max(peakRssKiB, usage.peakRssKiB);
    };
    auto runLoops = [&] {
      httplib::Client(world.factorial().url()).Delete("/__sim/requests");
      bare.push_back(BareLoopSeconds(url, bodies, [] {}));
      httplib::Client(world.factorial().url()).Delete("/__sim/requests");
      floor.push_back(DurableFloorSeconds(url, bodies, states.file("floor" + std::to_string(round) + ".db")));
    };
    // The first round gives the loops their bodies; then the order alternates.
    if (round % 2 == 0) {
      runService();
      runLoops();
    } else {
      runLoops();
      runService();
    }
  }

  const double serviceRate = punches / Median(service);
  const double bareRate = punches / Median(bare);
  const double floorRate = punches / Median(floor);
  std::printf("punches                                  %d on 3 terminals, peer delay %d ms, median of %d rounds\n",
              punches, delayMs, Rounds);
  std::printf("service (run refresh-punch, whole run)   %.3f s  %.0f punches/s\n", Median(service), serviceRate);
  std::printf("bare libcurl keep-alive loop             %.3f s  %.0f punches/s\n", Median(bare), bareRate);
  std::printf("durable floor (loop + commit per punch)  %.3f s  %.0f punches/s\n", Median(floor), floorRate);
  std::printf("ratio service / bare                     %.2f\n", serviceRate / bareRate);
  std::printf("ratio service / durable floor            %.2f (aim on loopback: 0.90 or more)\n",
              serviceRate / floorRate);
  std::printf("service above the floor                  %.3f ms a punch (the run's fixed part included)\n",
              (Median(service) - Median(floor)) * 1000.0 / punches);
  std::printf("service peak resident memory             %.1f MiB\n", peakRssKiB / 1024.0);
  curl_global_cleanup();
  return 0;
}

}  // namespace
}  // namespace qta::test

int main(int argc, char** argv) {
  try {
    int punches = 3000;
    int delayMs = 0;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--delay-ms" && i + 1 < argc) delayMs = std::atoi(argv[++i]);
      else punches = std::atoi(argv[i]);
    }
    return qta::test::Main(punches, delayMs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_pipeline: %s\n", error.what());
    return 1;
  }
}

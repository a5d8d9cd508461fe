// bench_refused: "QTA_TALVORA refused list" (text and --json) over a store holding many refused punches, each
// with a report as long as a refused call's. Prints the median wall time and peak resident memory of five
// rounds. With --before PROGRAM, an older QTA_TALVORA runs on the same store in alternated rounds, and the
// ratios before / after are printed.
//
//   bench_refused [rows] [--before PATH-TO-AN-OLDER-QTA_TALVORA]

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/MeasuredRun.h"
#include "service/DDBB.h"
#include "tests/support/ServiceSandbox.h"

namespace qta::test {
namespace {

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

// rows refused punches, with reports of about 400 bytes, written in one transaction.
void FillStore(const std::string& path, int rows) {
  {
    TdmDDBB store;  // creates the tables as the service does
    store.connectar(path);
    store.desconnectar();
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into fitxatges_error (id,name,workcode,time,device,result) values (?,?,?,?,?,?)", -1,
                     &insert, nullptr);
  const std::string report =
      "[User Id. 7] - 2026-12-20T08:00:00.000+05:30 - tnakey=in: ERROR FACTORIAL -> HTTPProtocolError = "
      "{\"error\":\"the employee is not allowed to clock in at this time\"} (HTTP 400) -> POST: "
      "https://api.example.test/api/2026-07-01/resources/attendance/shifts/clock_in\r\n"
      "{\"now\":\"2026-12-20T08:00:00.000+05:30\",\"clock_time\":\"2026-12-20T08:00:00.000+05:30\","
      "\"employee_id\":7,\"observations\":\"\"}";
  for (int k = 0; k < rows; ++k) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-%02d-%02d %02d:%02d:%02d", 1 + k / 40000 % 12, 1 + k / 1440 % 28,
                  k / 60 % 24, k % 60, k % 60);
    const std::string id = std::to_string(1 + k % 500);
    const std::string result = "time=" + std::string(time) + " / id=" + id + " / workcode=1 / " + report;
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, "Employee", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "1", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, time, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, "1", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, result.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Main(int argc, char** argv) {
  int rows = 100000;
  std::string before;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--before" && i + 1 < argc) before = argv[++i];
    else rows = std::atoi(argv[i]);
  }
  ServiceSandbox box;
  FillStore(box.folder() + "DDBB.db", rows);

  struct Side {
    std::string name, program;
  };
  std::vector<Side> sides = {{"after", box.program()}};
  if (!before.empty()) sides.push_back({"before", before});
  const std::vector<std::vector<std::string>> forms = {{"refused", "list"}, {"refused", "list", "--json"}};
  // side, form -> seconds and peak KiB of each round
  std::map<std::pair<size_t, size_t>, std::pair<std::vector<double>, std::vector<double>>> figures;
  for (int round = 0; round < 5; ++round)
    for (size_t f = 0; f < forms.size(); ++f)
      for (size_t s = 0; s < sides.size(); ++s) {
        std::vector<std::string> command = {sides[s].program};
        command.insert(command.end(), forms[f].begin(), forms[f].end());
        const bench::MeasuredRun usage = bench::RunMeasured(command, false);
        if (usage.exitCode != 0) throw std::runtime_error(command[0] + " failed");
        figures[{s, f}].first.push_back(usage.seconds);
        figures[{s, f}].second.push_back(static_cast<double>(usage.peakRssKiB));
      }
  std::printf("%d refused punches, medians of 5 rounds\n", rows);
  for (size_t f = 0; f < forms.size(); ++f) {
    const char* form = f == 0 ? "text" : "--json";
    for (size_t s = 0; s < sides.size(); ++s) {
      const auto& [seconds, peaks] = figures[{s, f}];
      std::printf("  %-6s %-6s %.3f s, peak %.1f MiB\n", form, sides[s].name.c_str(), Median(seconds),
                  Median(peaks) / 1024.0);
    }
    if (sides.size() == 2)
      std::printf("  %-6s before / after: time %.2f, peak %.2f\n", form,
                  Median(figures[{1, f}].first) / Median(figures[{0, f}].first),
                  Median(figures[{1, f}].second) / Median(figures[{0, f}].second));
  }
  return 0;
}

}  // namespace
}  // namespace qta::test

int main(int argc, char** argv) {
  try {
    return qta::test::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_refused: %s\n", e.what());
    return 1;
  }
}

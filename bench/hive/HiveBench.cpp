// Reads per second of TAPIRegistry::GetString (open the folder, read, close, as every caller does) against a raw
// SQLite point query of the same value in the same hive file, measured in the same run.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/APIRegistry.h"

namespace {

constexpr const char* kFolder = "QTA_TALVORA_CONF";
constexpr const char* kName = "hanvon-api-ip-1";
constexpr int kRounds = 5;
constexpr std::chrono::milliseconds kRoundLength{400};

// The best rate of several rounds, so that a busy moment of the machine counts less.
double ReadsPerSecond(const std::function<void()>& read) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    long count = 0;
    auto start = std::chrono::steady_clock::now();
    auto end = start + kRoundLength;
    auto now = start;
    while (now < end) {
      for (int i = 0; i < 100; ++i) read();
      count += 100;
      now = std::chrono::steady_clock::now();
    }
    best = std::max(best, count / std::chrono::duration<double>(now - start).count());
  }
  return best;
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::string folderTemplate = (std::filesystem::temp_directory_path() / "bench-hive-XXXXXX").string();
  char* folder = mkdtemp(folderTemplate.data());
  if (!folder) return 1;
  std::string hive = std::string(folder) + "/hklm.db";
  setenv("QTA_REGISTRY", hive.c_str(), 1);
  qta::InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);

  // A folder of realistic size.
  {
    qta::TAPIRegistry settings(kFolder, true);
    for (int i = 0; i < 300; ++i) settings.WriteString("setting-" + std::to_string(i), "value " + std::to_string(i));
    settings.WriteString(kName, "192.168.1.10");
  }

  // The baseline: one prepared point query of the same value, the key's id found beforehand.
  sqlite3* db = nullptr;
  sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* keyId = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE path = ?1", -1, &keyId, nullptr);
  sqlite3_bind_text(keyId, 1, "SYSTEM\\CURRENTCONTROLSET\\SERVICES\\QTA_TALVORA_CONF", -1, SQLITE_STATIC);
  if (sqlite3_step(keyId) != SQLITE_ROW) {
    std::fprintf(stderr, "bench-hive: the folder is not where the raw query looks\n");
    return 1;
  }
  sqlite3_stmt* point = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE key = ?1 AND folded = ?2", -1, &point, nullptr);
  sqlite3_bind_int64(point, 1, sqlite3_column_int64(keyId, 0));
  sqlite3_bind_text(point, 2, "HANVON-API-IP-1", -1, SQLITE_STATIC);
  sqlite3_finalize(keyId);

  size_t sink = 0;
  double raw = ReadsPerSecond([&] {
    if (sqlite3_step(point) == SQLITE_ROW) sink += static_cast<size_t>(sqlite3_column_bytes(point, 0));
    sqlite3_reset(point);
  });
  double store = ReadsPerSecond([&] { sink += qta::TAPIRegistry::GetString(kFolder, kName).size(); });

  sqlite3_finalize(point);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);

  double ratio = store / raw;
  std::printf("raw SQLite point query        %12.0f reads/s\n", raw);
  std::printf("TAPIRegistry::GetString       %12.0f reads/s\n", store);
  std::printf("ratio GetString / raw query   %12.3f (target at least 0.333)%s\n", ratio,
              ratio >= 1.0 / 3 ? "" : "  BELOW TARGET");
  return sink == 0 ? 1 : 0;
}

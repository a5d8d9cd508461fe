#pragma once
// The process-wide connection to the hive file behind the Win32-style calls of Registry.h: opened on first use,
// reopened when $QTA_REGISTRY names another file or after a fork, with its prepared statements kept. Internal to
// the registry library.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace qta::reg {

struct KeyHandle {
  int64_t id = 0;  // 0 is HKEY_LOCAL_MACHINE itself
  REGSAM access = 0;
  uint64_t hive = 0;  // the connection generation the id belongs to (0: any, for the root)
};

// $QTA_REGISTRY, else the default file.
std::string ConfiguredHivePath();
const char* ConfiguredHivePathText();

// Names fold to upper case before comparison, as Windows compares them.
std::string FoldName(std::string_view name);

class Hive {
 public:
  // Holds the hive's lock for the life of the object and makes sure the connection matches $QTA_REGISTRY.
  class Session {
   public:
    explicit Session(Hive& hive);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // ERROR_SUCCESS, or why the hive file could not be opened.
    [[nodiscard]] LSTATUS status() const { return status_; }
    bool writable() const { return hive_.writable_; }
    uint64_t generation() const { return hive_.generation_; }

    // Statements; each returns ERROR_SUCCESS or an error status.
    [[nodiscard]] LSTATUS FindKey(std::string_view foldedPath, int64_t* id);
    [[nodiscard]] LSTATUS InsertKey(int64_t parent, std::string_view foldedPath, std::string_view name, int64_t* id);
    [[nodiscard]] LSTATUS KeyPath(int64_t id, std::string* foldedPath);
    // data may be null when only the type is wanted.
    [[nodiscard]] LSTATUS QueryValue(int64_t key, std::string_view foldedName, uint32_t* type,
                                     std::vector<uint8_t>* data);
    [[nodiscard]] LSTATUS SetValue(int64_t key, std::string_view foldedName, std::string_view name, uint32_t type,
                                   const uint8_t* data, uint32_t size);
    [[nodiscard]] LSTATUS DeleteValue(int64_t key, std::string_view foldedName);
    [[nodiscard]] LSTATUS EnumKey(int64_t key, uint32_t index, std::string* name);
    [[nodiscard]] LSTATUS EnumValue(int64_t key, uint32_t index, std::string* name, uint32_t* type,
                                    std::vector<uint8_t>* data);
    [[nodiscard]] LSTATUS DeleteTree(std::string_view foldedPath);
    [[nodiscard]] LSTATUS Backup(const std::string& file);
    [[nodiscard]] LSTATUS Begin();
    [[nodiscard]] LSTATUS Commit();
    void Rollback();

   private:
    Hive& hive_;
    std::lock_guard<std::mutex> lock_;
    LSTATUS status_;
  };

  static Hive& Instance();

 private:
  enum Statement {
    kFindKey,
    kInsertKey,
    kKeyPath,
    kQueryValue,
    kSetValue,
    kDeleteValue,
    kEnumKey,
    kEnumValue,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kBegin,
    kCommit,
    kRollback,
    kStatementCount
  };

  [[nodiscard]] LSTATUS Ensure();
  [[nodiscard]] LSTATUS Open(const std::string& path);
  void Close(bool leak);
  sqlite3_stmt* Prepared(Statement which);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  bool forked_ = false;  // set in a child of fork(), whose inherited connection belongs to the parent
  bool writable_ = false;
  uint64_t generation_ = 0;
  sqlite3_stmt* statements_[kStatementCount] = {};
};

}  // namespace qta::reg

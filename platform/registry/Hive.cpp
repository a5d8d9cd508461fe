#include "platform/registry/Hive.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qta::reg {
namespace {

constexpr const char* kDefaultHive = "/var/lib/qta/hklm.db";
// Long enough for the other program's longest write; a write still blocked after it is reported as failed.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, path);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE, folded TEXT NOT NULL, name TEXT NOT NULL,"
    "  type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, path, name) VALUES(0, -1, '', '');";

// Statement texts, in the order of Hive::Statement.
constexpr const char* kStatements[] = {
    "SELECT id FROM keys WHERE path = ?1",
    "INSERT INTO keys(parent, path, name) VALUES(?1, ?2, ?3)",
    "SELECT path FROM keys WHERE id = ?1",
    "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2",
    "INSERT OR REPLACE INTO vals(key, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)",
    "DELETE FROM vals WHERE key = ?1 AND folded = ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY path LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
    ("DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE path = ?1 OR"
     "  (path >= ?1 || char(92) AND path < ?1 || char(93)))"),
    "DELETE FROM keys WHERE path = ?1 OR (path >= ?1 || char(92) AND path < ?1 || char(93))",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// Creates the folders leading to the hive; the ones created here are 0700, as the hive holds secrets.
bool MakeFolders(const std::string& file) {
  size_t slash = file.find('/', 1);
  while (slash != std::string::npos) {
    std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) == 0) {
      ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
    slash = file.find('/', slash + 1);
  }
  return true;
}

// Creates the file 0600 before SQLite sees it, so that it never exists with looser rights.
void CreateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

[[nodiscard]] LSTATUS FailureOf(int rc, LSTATUS otherwise) {
  int primary = rc & 0xFF;
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH) return ERROR_ACCESS_DENIED;
  if (primary == SQLITE_CONSTRAINT) return ERROR_KEY_DELETED;
  return otherwise;
}

// Resets and clears a kept statement when the call that used it ends.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  ~Use() {
    if (statement_) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  void Bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void BindBlob(int index, const uint8_t* data, uint32_t size) {
    // A zero-length blob must still be a blob, not NULL.
    static const uint8_t empty = 0;
    sqlite3_bind_blob(statement_, index, size ? data : &empty, static_cast<int>(size), SQLITE_STATIC);
  }
  int Step() { return sqlite3_step(statement_); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, column))
                : std::string();
  }
  void Blob(int column, std::vector<uint8_t>* out) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    out->assign(bytes, bytes + (bytes ? size : 0));
  }

 private:
  sqlite3_stmt* statement_;
};

// Runs a statement that returns no rows.
[[nodiscard]] LSTATUS Run(Use& use, LSTATUS failure) {
  if (!use) return ERROR_CANTOPEN;
  int rc = use.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : FailureOf(rc, failure);
}

// Steps a lookup that yields at most one row: ERROR_SUCCESS with the row at hand, missing when there is none.
[[nodiscard]] LSTATUS StepRow(Use& use, LSTATUS missing) {
  int rc = use.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? missing : FailureOf(rc, ERROR_CANTREAD);
}

}  // namespace

const char* ConfiguredHivePathText() {
  const char* env = std::getenv("QTA_REGISTRY");
  return env && *env ? env : kDefaultHive;
}

std::string ConfiguredHivePath() { return ConfiguredHivePathText(); }

Hive& Hive::Instance() {
  static Hive* hive = [] {
    auto* created = new Hive();  // never destroyed: handles may be closed during static destruction
    // A child of fork() must not use its parent's connection; the flag is cheaper than asking for the pid.
    pthread_atfork(nullptr, nullptr, [] {
      Hive& child = Instance();
      child.forked_ = true;
      new (&child.mutex_) std::mutex();  // another thread of the parent may have held it
    });
    // The connection closes when the program ends, so that SQLite folds the write-ahead log into the hive file
    // (a copy of hklm.db alone then holds every setting). A call still under way keeps it open.
    std::atexit([] {
      Hive& hive = Instance();
      if (!hive.mutex_.try_lock()) return;
      hive.Close(hive.forked_);
      hive.path_.clear();
      hive.mutex_.unlock();
    });
    return created;
  }();
  return *hive;
}

void Hive::Close(bool leak) {
  for (auto& statement : statements_) {
    if (!leak) sqlite3_finalize(statement);
    statement = nullptr;
  }
  // After a fork the parent still uses the connection: the child must neither close nor checkpoint it.
  if (!leak && db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

LSTATUS Hive::Open(const std::string& path) {
  if (path_ != path) ++generation_;
  path_ = path;
  forked_ = false;
  writable_ = false;

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (!MakeFolders(path)) return errno == EACCES || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
    CreateFile(path);
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return ::access(path.c_str(), F_OK) == 0 ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
    }
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  writable_ = sqlite3_db_readonly(db_, "main") == 0 && ::access(path.c_str(), W_OK) == 0;
  if (writable_) {
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db_, "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      Close(false);
      return ERROR_CANTOPEN;
    }
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      Close(false);
      return ERROR_CANTOPEN;
    }
  }
  return ERROR_SUCCESS;
}

LSTATUS Hive::Ensure() {
  const char* path = ConfiguredHivePathText();
  bool forked = db_ && forked_;
  if (db_ && !forked && path_ == path) return ERROR_SUCCESS;
  Close(forked);
  return Open(path);
}

sqlite3_stmt* Hive::Prepared(Statement which) {
  if (!db_) return nullptr;
  if (!statements_[which]) {
    sqlite3_prepare_v3(db_, kStatements[which], -1, SQLITE_PREPARE_PERSISTENT, &statements_[which], nullptr);
  }
  return statements_[which];
}

Hive::Session::Session(Hive& hive) : hive_(hive), lock_(hive.mutex_), status_(hive.Ensure()) {}

LSTATUS Hive::Session::FindKey(std::string_view foldedPath, int64_t* id) {
  Use use(hive_.Prepared(kFindKey));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, foldedPath);
  if (LSTATUS status = StepRow(use, ERROR_FILE_NOT_FOUND); status != ERROR_SUCCESS) return status;
  *id = sqlite3_column_int64(use.get(), 0);
  return ERROR_SUCCESS;
}

LSTATUS Hive::Session::InsertKey(int64_t parent, std::string_view foldedPath, std::string_view name, int64_t* id) {
  Use use(hive_.Prepared(kInsertKey));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, parent);
  use.Bind(2, foldedPath);
  use.Bind(3, name);
  LSTATUS status = Run(use, ERROR_CANTWRITE);
  if (status == ERROR_SUCCESS) *id = sqlite3_last_insert_rowid(hive_.db_);
  return status;
}

LSTATUS Hive::Session::KeyPath(int64_t id, std::string* foldedPath) {
  Use use(hive_.Prepared(kKeyPath));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, id);
  if (LSTATUS status = StepRow(use, ERROR_KEY_DELETED); status != ERROR_SUCCESS) return status;
  *foldedPath = use.Text(0);
  return ERROR_SUCCESS;
}

LSTATUS Hive::Session::QueryValue(int64_t key, std::string_view foldedName, uint32_t* type,
                                  std::vector<uint8_t>* data) {
  Use use(hive_.Prepared(kQueryValue));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, key);
  use.Bind(2, foldedName);
  if (LSTATUS status = StepRow(use, ERROR_FILE_NOT_FOUND); status != ERROR_SUCCESS) return status;
  *type = static_cast<uint32_t>(sqlite3_column_int64(use.get(), 0));
  if (data) use.Blob(1, data);
  return ERROR_SUCCESS;
}

LSTATUS Hive::Session::SetValue(int64_t key, std::string_view foldedName, std::string_view name, uint32_t type,
                                const uint8_t* data, uint32_t size) {
  Use use(hive_.Prepared(kSetValue));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, key);
  use.Bind(2, foldedName);
  use.Bind(3, name);
  use.Bind(4, static_cast<int64_t>(type));
  use.BindBlob(5, data, size);
  return Run(use, ERROR_CANTWRITE);
}

LSTATUS Hive::Session::DeleteValue(int64_t key, std::string_view foldedName) {
  Use use(hive_.Prepared(kDeleteValue));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, key);
  use.Bind(2, foldedName);
  LSTATUS status = Run(use, ERROR_CANTWRITE);
  if (status == ERROR_SUCCESS && sqlite3_changes(hive_.db_) == 0) return ERROR_FILE_NOT_FOUND;
  return status;
}

LSTATUS Hive::Session::EnumKey(int64_t key, uint32_t index, std::string* name) {
  Use use(hive_.Prepared(kEnumKey));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, key);
  use.Bind(2, static_cast<int64_t>(index));
  if (LSTATUS status = StepRow(use, ERROR_NO_MORE_ITEMS); status != ERROR_SUCCESS) return status;
  *name = use.Text(0);
  return ERROR_SUCCESS;
}

LSTATUS Hive::Session::EnumValue(int64_t key, uint32_t index, std::string* name, uint32_t* type,
                                 std::vector<uint8_t>* data) {
  Use use(hive_.Prepared(kEnumValue));
  if (!use) return ERROR_CANTOPEN;
  use.Bind(1, key);
  use.Bind(2, static_cast<int64_t>(index));
  if (LSTATUS status = StepRow(use, ERROR_NO_MORE_ITEMS); status != ERROR_SUCCESS) return status;
  if (name) *name = use.Text(0);
  if (type) *type = static_cast<uint32_t>(sqlite3_column_int64(use.get(), 1));
  if (data) use.Blob(2, data);
  return ERROR_SUCCESS;
}

LSTATUS Hive::Session::DeleteTree(std::string_view foldedPath) {
  LSTATUS status = Begin();
  if (status != ERROR_SUCCESS) return status;
  for (Statement which : {kDeleteTreeValues, kDeleteTreeKeys}) {
    {
      Use use(hive_.Prepared(which));
      if (use) use.Bind(1, foldedPath);
      status = Run(use, ERROR_CANTWRITE);
    }  // reset before a rollback, which may close the connection
    if (status != ERROR_SUCCESS) {
      Rollback();
      return status;
    }
  }
  return Commit();
}

LSTATUS Hive::Session::Begin() {
  Use use(hive_.Prepared(kBegin));
  return Run(use, ERROR_CANTWRITE);
}

LSTATUS Hive::Session::Commit() {
  LSTATUS status = ERROR_SUCCESS;
  {
    Use use(hive_.Prepared(kCommit));
    status = Run(use, ERROR_CANTWRITE);
  }  // reset before a rollback, which may close the connection
  if (status != ERROR_SUCCESS) Rollback();
  return status;
}

void Hive::Session::Rollback() {
  if (!hive_.db_ || sqlite3_get_autocommit(hive_.db_)) return;
  LSTATUS status = ERROR_SUCCESS;
  {
    Use use(hive_.Prepared(kRollback));
    status = Run(use, ERROR_CANTWRITE);
  }
  // Clean-up after a failure the caller already reports. A transaction left open would hold every later write of
  // this connection uncommitted, so the connection goes instead (closing rolls back); the next session reopens it.
  if (status != ERROR_SUCCESS) hive_.Close(false);
}

LSTATUS Hive::Session::Backup(const std::string& file) {
  if (status_ != ERROR_SUCCESS) return status_;
  ::unlink(file.c_str());
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EACCES || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  ::close(fd);
  sqlite3* copy = nullptr;
  LSTATUS result = ERROR_CANTWRITE;
  if (sqlite3_open_v2(file.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    if (sqlite3_backup* backup = sqlite3_backup_init(copy, "main", hive_.db_, "main")) {
      const int rc = sqlite3_backup_step(backup, -1);
      if (sqlite3_backup_finish(backup) == SQLITE_OK && rc == SQLITE_DONE) result = ERROR_SUCCESS;
    }
  }
  sqlite3_close_v2(copy);
  if (result != ERROR_SUCCESS) ::unlink(file.c_str());
  return result;
}

}  // namespace qta::reg

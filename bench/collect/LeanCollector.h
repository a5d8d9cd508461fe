#pragma once
// The fair floor of a collection: what a lean C program would do to leave the same durable rows a collection
// leaves. One GetRecord exchange over a plain socket, the reply walked in place (no copy, no conversion: the
// bench's records are ASCII), and in one commit each record remembered and queued with prepared statements bound
// to the reply's bytes, then the terminal's next start, its memory floor and its health. The store is the
// service's (its schema and journal), opened before the clock starts, as the collection's is.

#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/support/RawTerminal.h"

namespace qta::bench {

class LeanCollector {
 public:
  explicit LeanCollector(const std::string& store) {
    if (sqlite3_open_v2(store.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      Fail("open");
    remember_ = Prepare("insert or ignore into fitxatges_llegits (time,id,workcode) values (?1,?2,?3);");
    queue_ = Prepare("insert or ignore into fitxatges (id,name,workcode,time,device) values (?1,?2,?3,?4,?5);");
  }
  ~LeanCollector() {
    sqlite3_finalize(remember_);
    sqlite3_finalize(queue_);
    sqlite3_close(db_);
  }
  LeanCollector(const LeanCollector&) = delete;
  LeanCollector& operator=(const LeanCollector&) = delete;

  // Reads every record of the command's span from the terminal and queues those not remembered; how many.
  int Collect(int port, const std::string& command, std::string_view device, std::string_view next) {
    RawTerminal terminal(port);
    const std::string_view reply = terminal.Exchange(command);
    Execute("BEGIN IMMEDIATE;");
    int queued = 0;
    for (size_t at = 0;;) {
      const std::string_view time = Value(reply, " time=\"", at);
      if (time.empty()) break;
      const std::string_view id = Value(reply, " id=\"", at), name = Value(reply, " name=\"", at),
                             workcode = Value(reply, " workcode=\"", at);
      Bind(remember_, {time, id, workcode});
      if (Step(remember_) && sqlite3_changes(db_) > 0) {
        Bind(queue_, {id, name, workcode, time, device});
        Step(queue_);
        ++queued;
      }
    }
    Write("insert or replace into lectures (device,start) values (?1,?2);", {device, next});
    Write("insert or replace into memoria_completa (device,des_de) values (?1,?2);", {device, next});
    Write(
        "insert into salut (peer,last_at,last_ok,last_error,failures) values (?1,?2,1,'',0) on conflict(peer) do "
        "update set last_at=excluded.last_at,last_ok=1,failures=0;",
        {device, next});
    Execute("COMMIT;");
    return queued;
  }

 private:
  // The value of the next attribute named so from at on (empty when there is none); at moves past it.
  static std::string_view Value(std::string_view reply, std::string_view name, size_t& at) {
    const size_t begin = reply.find(name, at);
    if (begin == std::string_view::npos) return {};
    const size_t from = begin + name.size(), end = reply.find('"', from);
    if (end == std::string_view::npos) return {};
    at = end + 1;
    return reply.substr(from, end - from);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) Fail("prepare");
    return statement;
  }
  static void Bind(sqlite3_stmt* statement, std::initializer_list<std::string_view> values) {
    int n = 0;
    for (std::string_view value : values)
      sqlite3_bind_text(statement, ++n, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  }
  bool Step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) Fail("insert");
    return true;
  }
  void Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  void Write(const char* sql, std::initializer_list<std::string_view> values) {
    sqlite3_stmt* statement = Prepare(sql);
    Bind(statement, values);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) Fail(sql);
  }
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("lean collector: ") + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* remember_ = nullptr;
  sqlite3_stmt* queue_ = nullptr;
};

}  // namespace qta::bench

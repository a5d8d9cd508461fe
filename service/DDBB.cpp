/*
 * Keeps punches, terminal read positions and cached terminal users in one SQLite file. connectar
 * must come first: it builds the schema on a local handle and publishes it in db_ only once that
 * worked. From then on writes go through ExecuteSQL and reads through SelectEach, and both take
 * their statement from Prepare, which keeps one compiled statement per SQL text, and their values
 * from Bind. inBatch_ tells InOneCommit and desconnectar whether a transaction is open.
 * desconnectar rolls back such a transaction and finalizes the statements before it closes the
 * handle.
 */
#include "service/DDBB.h"
#include "common/Text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace qta {

namespace {

// Insert_or_Update_Hanvon_User and Changed_Hanvon_User read these columns by position (1 is
// company_identifier, 6 is face_data), so a change of order here must be made there too.
const std::string SelectHanvonUser =
    "select user_id,company_identifier,full_name,check_type,card_num,password,face_data from hanvon_users "
    "where user_id=:user_id;";

// The file is created readable and writable by its owner only before the engine opens it, so the punches
// and the cached PINs are never readable by others, not even for a moment.
void CreatePrivateFile(const std::string& path) {
  // The mode counts only when the file is created. Call this while the process has no connection
  // open on the file: closing any descriptor of a file drops the POSIX locks the process holds on
  // it, the engine's included. A failed open is not reported here; connectar then gets its result
  // from the engine's own open.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // Tightens a file that already existed with wider permissions, which the mode given to open
    // leaves alone.
    fchmod(fd, 0600);
    close(fd);
  }
}

}  // namespace

const std::vector<std::string>& TdmDDBB::CreateStatements() {
  // Built on the first call and shared by later ones. IF NOT EXISTS makes running them at every
  // open harmless, but it also means that a column added here does not reach a table that already
  // exists.
  static const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS \"fitxatges\" (\"id\" TEXT NOT NULL,\"name\" TEXT NOT NULL,\"workcode\" TEXT NOT "
      "NULL,\"time\" TEXT NOT NULL,\"device\" TEXT NOT NULL);",
      "CREATE TABLE IF NOT EXISTS \"fitxatges_error\" (\"id\" TEXT NOT NULL,\"name\" TEXT NOT NULL,\"workcode\" "
      "TEXT NOT NULL,\"time\" TEXT NOT NULL,\"device\" TEXT NOT NULL,result TEXT NOT NULL DEFAULT \"\");",
      "CREATE TABLE IF NOT EXISTS \"observations\" (\"user_id\" TEXT PRIMARY KEY NOT NULL,\"obs\" TEXT NOT NULL);",
      "CREATE TABLE IF NOT EXISTS \"hanvon_users\" (\"user_id\" TEXT PRIMARY KEY NOT NULL,\"company_identifier\" "
      "TEXT NOT NULL,\"full_name\" TEXT,\"check_type\" TEXT,\"card_num\" TEXT,\"password\" TEXT,\"face_data\" "
      "TEXT);",
  };
  return statements;
}

TdmDDBB::~TdmDDBB() {
  // A destructor that lets an exception out ends the process, so the error desconnectar may raise
  // is dropped here. Call desconnectar directly to learn of it.
  try {
    desconnectar();
  } catch (...) {
  }
}

void TdmDDBB::connectar(const std::string& bbdd) {
  // The old connection goes first, even when the new open then fails; the object is left
  // disconnected in that case.
  desconnectar();
  CreatePrivateFile(bbdd);
  sqlite3* db = nullptr;
  // One thread uses the connection, so the engine's own locking per call is only cost.
  int rc =
      sqlite3_open_v2(bbdd.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The engine usually hands back a handle even when the open fails. The message belongs to that
    // handle, so it is copied before the close. The handle is null when there was no memory for
    // it, and closing null does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw std::runtime_error(message);
  }
  // Set before the schema statements so that they too can wait, up to 5 seconds, for a lock held
  // by another connection.
  sqlite3_busy_timeout(db, 5000);
  // Write-ahead logging keeps every commit durable with one sync instead of four, and the index lets the
  // queue drain find and remove its oldest punch without scanning the table each time.
  std::vector<std::string> statements = {"PRAGMA journal_mode=WAL;"};
  // These tables go in before the index, which needs "fitxatges" to exist.
  statements.insert(statements.end(), CreateStatements().begin(), CreateStatements().end());
  statements.emplace_back("CREATE INDEX IF NOT EXISTS \"fitxatges_time_id\" ON \"fitxatges\" (\"time\",\"id\");");
  // Keyed by time first, so that forgetting the oldest is a range of the key.
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS \"fitxatges_llegits\" (\"time\" TEXT NOT NULL,\"id\" TEXT NOT NULL,\"workcode\" "
      "TEXT NOT NULL,PRIMARY KEY (\"time\",\"id\",\"workcode\")) WITHOUT ROWID;");
  // The punches of the delivery's claims by their key: the one in a call to Factorial (estat 1), and those
  // delivered (estat 2) whose queued rows are removed a few dozen at a time. Kept small so that a claim rewrites
  // one page of it and nothing of the queue.
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS \"fitxatges_progres\" (\"time\" TEXT NOT NULL,\"id\" TEXT NOT NULL,\"workcode\" "
      "TEXT NOT NULL,\"estat\" INTEGER NOT NULL,PRIMARY KEY (\"time\",\"id\",\"workcode\")) WITHOUT ROWID;");
  // One row at most: until when Factorial asked not to be called.
  statements.emplace_back("CREATE TABLE IF NOT EXISTS \"fitxatges_espera\" (\"fins\" INTEGER NOT NULL);");
  // The start time the service itself last stored for each terminal.
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS \"lectures\" (\"device\" TEXT PRIMARY KEY NOT NULL,\"start\" TEXT NOT NULL);");
  // From when the memory of collected punches holds every punch the store read from each terminal.
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS \"memoria_completa\" (\"device\" TEXT PRIMARY KEY NOT NULL,\"des_de\" TEXT NOT "
      "NULL);");
  // How the last try of each terminal and of Factorial went (DDBBHealth.cpp).
  statements.emplace_back(
      "CREATE TABLE IF NOT EXISTS \"salut\" (\"peer\" TEXT PRIMARY KEY NOT NULL,\"last_at\" TEXT NOT NULL,"
      "\"last_ok\" INTEGER NOT NULL,\"last_error\" TEXT NOT NULL,\"failures\" INTEGER NOT NULL,\"alerted\" "
      "INTEGER NOT NULL DEFAULT 0);");
  for (const auto& sql : statements) {
    char* error = nullptr;
    // No transaction surrounds the loop, so each statement commits by itself. After a failure
    // halfway the earlier tables stay, and the next open passes over them. The handle is closed
    // here because db_ does not hold it yet.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db);
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error(message);
    }
  }
  // The member functions work on db_, so it is set before the two upgrade steps. From here on a
  // failure must be cleaned up by desconnectar, which also finalizes the statements those steps
  // prepared.
  db_ = db;
  try {
    MoveOldClaims();
    AddUserDigests();
  } catch (...) {
    desconnectar();
    throw;
  }
}

void TdmDDBB::desconnectar() {
  if (db_ == nullptr) return;
  // The result is ignored on purpose: the engine may have rolled back by itself after an error,
  // and closing has to go on either way.
  if (inBatch_) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  inBatch_ = false;
  // sqlite3_close refuses a connection that still has prepared statements, so they go first.
  FinalizeStatements();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db_);
    // The engine frees a handle closed this way once its last statement is gone. db_ is cleared
    // before the throw, so the object can be connected again.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw std::runtime_error(message);
  }
  db_ = nullptr;
}

void TdmDDBB::FinalizeStatements() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

void TdmDDBB::Require() const {
  if (db_ == nullptr) throw std::runtime_error("The database is not connected");
}

void TdmDDBB::BeginBatch() {
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
  // halfway through the batch. The flag is set only after success. A second BeginBatch inside a
  // batch raises; InOneCommit joins the open batch instead.
  ExecuteSQL("BEGIN IMMEDIATE;");
  inBatch_ = true;
}

void TdmDDBB::CommitBatch() {
  // When the commit fails the flag stays set, so RollbackBatch or desconnectar can still undo the
  // batch.
  ExecuteSQL("COMMIT;");
  inBatch_ = false;
}

void TdmDDBB::RollbackBatch() {
  if (!inBatch_) return;
  // Cleared before the rollback, so that a ROLLBACK that raises, for instance because the engine
  // already ended the transaction, does not leave the object believing a batch is open.
  inBatch_ = false;
  ExecuteSQL("ROLLBACK;");
}

// Returns the statement ready to bind, or null when the SQL does not compile, which callers turn
// into an exception. Two uses of the same text share one statement, so a text must not be run
// again while its rows are still being read: the reset would restart the outer read.
sqlite3_stmt* TdmDDBB::Prepare(std::string_view sql) {
  Require();
  auto found = statements_.find(sql);
  if (found != statements_.end()) {
    sqlite3_reset(found->second);
    // Bindings point into the previous caller's strings, which may be gone by now. Clearing them
    // also makes a parameter left unbound read as null instead of as an old value.
    sqlite3_clear_bindings(found->second);
    return found->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK)
    return nullptr;
  statements_.emplace(sql, stmt);
  return stmt;
}

bool TdmDDBB::Bind(sqlite3_stmt* stmt, const Params& params) {
  for (const auto& [name, value] : params) {
    // The values outlive the statement's step (they belong to the caller's full expression).
    int index = sqlite3_bind_parameter_index(stmt, name);
    // Index 0 means the statement has no such parameter, so a misspelt or surplus name fails the
    // call. An empty std::string binds as empty text, while a default-made string_view has a null
    // pointer and binds NULL.
    if (index == 0 ||
        sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK)
      return false;
  }
  return true;
}

void TdmDDBB::ExecuteSQL(std::string_view sql, const Params& params) {
  Require();
  sqlite3_stmt* stmt = Prepare(sql);
  bool ok = stmt != nullptr && Bind(stmt, params);
  if (ok) {
    // Only SQLITE_DONE counts as success, so a statement that yields a row is reported as an
    // error; use Select for those.
    ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
  }
  // The message holds the SQL with its parameter names, not the bound values, so PINs and face
  // data stay out of it.
  if (!ok) throw std::runtime_error("ERROR on \"ddbb.execute\": " + std::string(sql));
}

std::vector<std::vector<std::string>> TdmDDBB::Select(std::string_view sql, const Params& params) {
  std::vector<std::vector<std::string>> rows;
  SelectEach(sql, params, [&](std::vector<std::string>& row) { rows.push_back(std::move(row)); });
  return rows;
}

void TdmDDBB::SelectEach(std::string_view sql, const Params& params,
                         const std::function<void(std::vector<std::string>&)>& step) {
  sqlite3_stmt* stmt = Prepare(sql);
  if (stmt == nullptr || !Bind(stmt, params)) throw std::runtime_error(sqlite3_errmsg(db_));
  std::vector<std::string> row;
  int rc;
  try {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // step may have moved the texts out; clearing gives the next row a fresh start while keeping
      // the vector's memory.
      row.clear();
      for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
        // The text is asked for before its byte count, since turning a number into text can change
        // the count. Passing the length keeps text with embedded zero bytes whole.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))) : "");
      }
      step(row);
    }
  } catch (...) {
    sqlite3_reset(stmt);  // the prepared statement is kept for the next call
    throw;
  }
  // Copied before the reset, which is another engine call and could replace the message.
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) throw std::runtime_error(message);
}

namespace {

// The two insert forms both operations share: the punch as given, or one per cached user of a company
// identifier.
std::string BuildInsertPunch(std::string_view table, std::string_view columns, std::string_view values,
                             bool is_company_identifier) {
  // Neither punch table is created with a unique key, so the same punch inserted twice makes two
  // rows. Keeping repeats out of the queue is the work of RememberCollected. With a company
  // identifier shared by users 12 and 15, the select form inserts two rows, with ids 12 and 15.
  std::string sql =
      "insert or ignore into " + std::string(table) + " (id,name,workcode,time,device" + std::string(columns) + ") ";
  if (!is_company_identifier) return sql + "values (:id,:name,:workcode,:time,:device" + std::string(values) + ");";
  // An empty identifier belongs to no one, not to every user whose identifier is missing.
  return sql + "select user_id,:name,:workcode,:time,:device" + std::string(values) +
         " from hanvon_users where company_identifier=:id and trim(:id)<>'';";
}

// The four texts are built once and stay the same, so Prepare finds its compiled statement again
// for each punch. Any table name other than "fitxatges" selects the error table.
const std::string& InsertPunch(std::string_view table, bool is_company_identifier) {
  static const std::string statements[2][2] = {
      {BuildInsertPunch("fitxatges", "", "", false), BuildInsertPunch("fitxatges", "", "", true)},
      {BuildInsertPunch("fitxatges_error", ",result", ",:result", false),
       BuildInsertPunch("fitxatges_error", ",result", ",:result", true)}};
  return statements[table == "fitxatges" ? 0 : 1][is_company_identifier ? 1 : 0];
}

// A blank code such as "  " becomes "0"; any other is returned as it came, spaces included.
// Queueing, remembering and forgetting all use it, so the three agree on a punch's key.
std::string WorkcodeOrZero(const std::string& workcode) { return text::Trim(workcode).empty() ? "0" : workcode; }

}  // namespace

void TdmDDBB::PunchInsert(const std::string& _id, const std::string& _name, const std::string& _workcode,
                          const std::string& _time, const std::string& _device, bool is_company_identifier) {
  try {
    // The string WorkcodeOrZero returns is only viewed by the parameter list; it lives to the end
    // of this full expression, which covers the call. In company-identifier mode, matching no user
    // is not an error.
    ExecuteSQL(InsertPunch("fitxatges", is_company_identifier), {{":id", _id},
                                                                 {":name", _name},
                                                                 {":workcode", WorkcodeOrZero(_workcode)},
                                                                 {":time", _time},
                                                                 {":device", _device}});
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("PunchInsert: ") + e.what());
  }
}

void TdmDDBB::PunchInsert_Error(const std::string& _id, const std::string& _name, const std::string& _workcode,
                                const std::string& _time, const std::string& _device, const std::string& _pfResult,
                                bool is_company_identifier) {
  try {
    // Only adds the row to the error table; a queued row of the same punch stays in "fitxatges".
    ExecuteSQL(InsertPunch("fitxatges_error", is_company_identifier), {{":id", _id},
                                                                       {":name", _name},
                                                                       {":workcode", WorkcodeOrZero(_workcode)},
                                                                       {":time", _time},
                                                                       {":device", _device},
                                                                       {":result", _pfResult}});
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("PunchInsert_Error: ") + e.what());
  }
}

bool TdmDDBB::RememberCollected(const std::string& _id, const std::string& _workcode, const std::string& _time) {
  ExecuteSQL("insert or ignore into fitxatges_llegits (time,id,workcode) values (:time,:id,:workcode);",
             {{":time", _time}, {":id", _id}, {":workcode", WorkcodeOrZero(_workcode)}});
  // The count is that of the last insert, so no other statement may come between. A key already
  // present is ignored and counts 0: user 5 with code "" is stored as "0", and the same user and
  // time with code "0" then returns false.
  return sqlite3_changes(db_) > 0;
}

void TdmDDBB::ForgetCollected(const std::string& _id, const std::string& _workcode, const std::string& _time) {
  ExecuteSQL("delete from fitxatges_llegits where time=:time and id=:id and workcode=:workcode;",
             {{":time", _time}, {":id", _id}, {":workcode", WorkcodeOrZero(_workcode)}});
}

void TdmDDBB::ForgetCollectedBefore(const std::string& _time) {
  // One commit for both, so that a floor does not reach back over punches already forgotten. Times
  // compare as text, which follows the clock because the format has fixed width and its largest
  // unit first. A punch at exactly _time is kept, and a floor later than _time does not move.
  InOneCommit([&] {
    ExecuteSQL("delete from fitxatges_llegits where time<:time;", {{":time", _time}});
    ExecuteSQL("update memoria_completa set des_de=:time where des_de<:time;", {{":time", _time}});
  });
}

std::string TdmDDBB::StoredStart(const std::string& _device) {
  const auto rows = Select("select start from lectures where device=:device;", {{":device", _device}});
  return rows.empty() ? std::string() : rows[0][0];
}

void TdmDDBB::SetStoredStart(const std::string& _device, const std::string& _start) {
  // device is the primary key, so this replaces the terminal's earlier row instead of adding one.
  ExecuteSQL("insert or replace into lectures (device,start) values (:device,:start);",
             {{":device", _device}, {":start", _start}});
}

std::time_t TdmDDBB::DeliveryWait() {
  const auto rows = Select("select max(fins) from fitxatges_espera;", {});
  // max over an empty table still returns one row, holding null, which Select hands over as empty
  // text; that reads as 0, no wait.
  return rows.empty() || rows[0][0].empty() ? 0 : static_cast<std::time_t>(std::stoll(rows[0][0]));
}

void TdmDDBB::SetDeliveryWait(std::time_t until) {
  // Kept in a named string because the parameter list holds only a view of it.
  const std::string text = std::to_string(static_cast<long long>(until));
  // Removing the old row first lets a new wait be shorter than the last one; otherwise max would
  // keep returning the longer.
  ExecuteSQL("delete from fitxatges_espera;");
  ExecuteSQL("insert into fitxatges_espera (fins) values (:fins);", {{":fins", text}});
}

bool TdmDDBB::Insert_or_Update_Hanvon_User(const std::string& _user_id, const std::string& _company_identifier,
                                           const std::string& _full_name, const std::string& _check_type,
                                           const std::string& _card_num, const std::string& _password,
                                           const std::string& _face_data, bool& _update_ddbb) {
  try {
    auto rows = Select(SelectHanvonUser, {{":user_id", _user_id}});
    // The row is looked at only when there is one, since each || stops at the first true. If just
    // the card number changed, the result is false and _update_ddbb is true; for a new user both
    // are true.
    bool result = rows.empty() || rows[0][1] != _company_identifier || rows[0][2] != _full_name;
    _update_ddbb = result || rows[0][3] != _check_type || rows[0][4] != _card_num || rows[0][5] != _password ||
                   rows[0][6] != _face_data;
    if (_update_ddbb)
      InOneCommit([&] {
        ExecuteSQL(
            "insert or replace into hanvon_users (user_id,company_identifier,full_name,check_type,card_num,password,"
            "face_data) values (:user_id,:company_identifier,:full_name,:check_type,:card_num,:password,:face_data);",
            {{":user_id", _user_id},
             {":company_identifier", _company_identifier},
             {":full_name", _full_name},
             {":check_type", _check_type},
             {":card_num", _card_num},
             {":password", _password},
             {":face_data", _face_data}});
        // Written after the row, because writing the row drops the digest it had. Being in the
        // same commit, the row and its digest change together.
        WriteUserDigest(_user_id, UserDataDigest::Of(_company_identifier, _full_name, _check_type, _card_num, _password,
                                                     _face_data));
      });
    return result;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Insert hanvon_company_identifier ERROR: ") + e.what());
  }
}

bool TdmDDBB::Changed_Hanvon_User(const std::string& _user_id, const std::string& _company_identifier,
                                  const std::string& _full_name, std::string& _check_type, std::string& _card_num,
                                  std::string& _password, std::string& _face_data) {
  try {
    auto rows = Select(SelectHanvonUser, {{":user_id", _user_id}});
    if (rows.empty()) {
      // The arguments came in with the terminal's data; they are emptied so that the caller does
      // not take it for cached data.
      _check_type = _card_num = _password = _face_data = "";
      return true;
    }
    auto& r = rows[0];
    // The comparison has to finish before the moves below, which overwrite the terminal's values
    // with the cached ones. A cached null reads as empty text and so equals an empty value from
    // the terminal.
    bool changed = r[1] != _company_identifier || r[2] != _full_name || r[3] != _check_type || r[4] != _card_num ||
                   r[5] != _password || r[6] != _face_data;
    _check_type = std::move(r[3]);
    _card_num = std::move(r[4]);
    _password = std::move(r[5]);
    _face_data = std::move(r[6]);
    return changed;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Changed_Hanvon_User ERROR: ") + e.what());
  }
}

bool TdmDDBB::Exist_Hanvon_User(const std::string& _user_id, std::string& _check_type, std::string& _card_num,
                                std::string& _password, std::string& _face_data) {
  try {
    auto rows = Select(
        "select user_id,check_type,card_num,password,face_data from hanvon_users where "
        "user_id=:user_id;",
        {{":user_id", _user_id}});
    if (rows.empty()) return false;
    // This select leaves out the company identifier and the name, so check_type is column 1 here
    // and not 3 as in SelectHanvonUser.
    _check_type = std::move(rows[0][1]);
    _card_num = std::move(rows[0][2]);
    _password = std::move(rows[0][3]);
    _face_data = std::move(rows[0][4]);
    return true;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Exist_Hanvon_User ERROR: ") + e.what());
  }
}

void TdmDDBB::Delete_Hanvon_User(const std::string& _user_id) {
  try {
    // Deleting a user who is not cached succeeds and changes nothing.
    ExecuteSQL("delete from hanvon_users where user_id=:user_id;", {{":user_id", _user_id}});
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Delete_Hanvon_User ERROR: ") + e.what());
  }
}

}  // namespace qta

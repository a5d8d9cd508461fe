// The digests of the cached users' data. The cached row holds the user's face data, several pages of overflow
// that a comparison would read whole; its digest, in a table of its own, is one small row.

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/DDBB.h"

namespace qta {

namespace {

constexpr std::string_view SelectDigest = "select digest from hanvon_users_digest where user_id=:user_id;";
constexpr std::string_view SelectCachedData =
    "select user_id,company_identifier,full_name,check_type,card_num,password,face_data from hanvon_users";

// Whatever writes or deletes a cached row, this program or another one that knows nothing of digests, drops the
// row's digest in the same statement: a digest present is never a stale one.
constexpr std::string_view DigestStatements[] = {
    "CREATE TABLE IF NOT EXISTS \"hanvon_users_digest\" (\"user_id\" TEXT PRIMARY KEY NOT NULL,\"digest\" BLOB NOT "
    "NULL) WITHOUT ROWID;",
    "CREATE TRIGGER IF NOT EXISTS \"hanvon_users_digest_insert\" AFTER INSERT ON \"hanvon_users\" BEGIN DELETE FROM "
    "\"hanvon_users_digest\" WHERE user_id=NEW.user_id; END;",
    "CREATE TRIGGER IF NOT EXISTS \"hanvon_users_digest_update\" AFTER UPDATE ON \"hanvon_users\" BEGIN DELETE FROM "
    "\"hanvon_users_digest\" WHERE user_id IN (OLD.user_id,NEW.user_id); END;",
    "CREATE TRIGGER IF NOT EXISTS \"hanvon_users_digest_delete\" AFTER DELETE ON \"hanvon_users\" BEGIN DELETE FROM "
    "\"hanvon_users_digest\" WHERE user_id=OLD.user_id; END;",
};

UserDigest DigestOfRow(const std::vector<std::string>& row) {
  return UserDataDigest::Of(row[1], row[2], row[3], row[4], row[5], row[6]);
}

}  // namespace

void TdmDDBB::AddUserDigests() {
  if (HasTable("hanvon_users_digest")) return;
  InOneCommit([&] {
    // Another process may have added it between the look and the lock.
    if (HasTable("hanvon_users_digest")) return;
    for (std::string_view sql : DigestStatements) ExecuteSQL(sql);
    SelectEach(std::string(SelectCachedData) + ";", {},
               [&](const std::vector<std::string>& row) { WriteUserDigest(row[0], DigestOfRow(row)); });
  });
}

void TdmDDBB::WriteUserDigest(const std::string& _user_id, const UserDigest& digest) {
  constexpr std::string_view sql =
      "insert or replace into hanvon_users_digest (user_id,digest) values (:user_id,:digest);";
  sqlite3_stmt* stmt = Prepare(sql);
  bool ok = stmt != nullptr && Bind(stmt, {{":user_id", _user_id}}) &&
            sqlite3_bind_blob(stmt, sqlite3_bind_parameter_index(stmt, ":digest"), digest.data(),
                              static_cast<int>(digest.size()), SQLITE_STATIC) == SQLITE_OK;
  if (ok) {
    ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
  }
  if (!ok) throw std::runtime_error("ERROR on \"ddbb.execute\": " + std::string(sql));
}

std::optional<UserDigest> TdmDDBB::CachedUserDigest(const std::string& _user_id) {
  try {
    sqlite3_stmt* stmt = Prepare(SelectDigest);
    if (stmt == nullptr || !Bind(stmt, {{":user_id", _user_id}})) throw std::runtime_error(sqlite3_errmsg(db_));
    const int rc = sqlite3_step(stmt);
    std::optional<UserDigest> digest;
    if (rc == SQLITE_ROW && sqlite3_column_bytes(stmt, 0) == static_cast<int>(UserDigest().size())) {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
      digest.emplace();
      std::copy(bytes, bytes + digest->size(), digest->begin());
    }
    const std::string message = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    if (!message.empty()) throw std::runtime_error(message);
    if (digest) return digest;
    // A row written by something that keeps no digests (its trigger dropped the digest): computed once here.
    const auto rows = Select(std::string(SelectCachedData) + " where user_id=:user_id;", {{":user_id", _user_id}});
    if (rows.empty()) return std::nullopt;
    digest = DigestOfRow(rows[0]);
    InOneCommit([&] { WriteUserDigest(_user_id, *digest); });
    return digest;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("CachedUserDigest ERROR: ") + e.what());
  }
}

}  // namespace qta

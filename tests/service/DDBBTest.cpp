/*
 * Drives the punch store through its own calls and checks the outcome in the SQLite file through a
 * second connection, so what counts is what was committed. Punches enter with PunchInsert and
 * leave with Claim, oldest first; the next Claim settles the one before as delivered, unless it
 * was returned or refused in between. Cached users are written from the master's data, compared
 * with a slave's, and summed up in digests kept beside their rows. Each test starts with an open
 * store on a new folder, and one that closes it must open it again before the next store call that
 * is meant to succeed. The second connection is also used to alter the file as another program
 * would.
 */
#include "service/DDBB.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace qta;
using namespace qta::test;

namespace {

// A store opened on a fresh folder, and a second, plain connection to look at the file.
class StoreFixture : public ::testing::Test {
 protected:
  // The file does not exist yet at this point, so every test also goes through the creation of the
  // store.
  void SetUp() override { db.connectar(path); }

  // Opens a new connection for each call and closes it again, so it sees only committed data. It
  // takes any SQL, several statements included, and returns one string per row with the columns
  // joined by "|".
  std::vector<std::string> Column(const std::string& sql) {
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    std::vector<std::string> values;
    // The lambda captures nothing, as SQLite needs a plain function pointer; the vector reaches it
    // through the untyped argument. Returning 0 asks for the next row.
    sqlite3_exec(
        raw, sql.c_str(),
        [](void* out, int n, char** cols, char**) {
          std::string row;
          // A column without value becomes "NULL" and an empty one stays empty, so the tests can
          // tell them apart: the values 5, null and empty give "5|NULL|".
          for (int i = 0; i < n; ++i) row += std::string(i ? "|" : "") + (cols[i] ? cols[i] : "NULL");
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &values, nullptr);
    sqlite3_close(raw);
    return values;
  }
  // Lists the rows in the order they were inserted, which is not the order in which Claim hands
  // them out.
  std::vector<std::string> Queue() {
    return Column("select id,name,workcode,time,device from fitxatges order by rowid;");
  }
  // Only for users not cached yet: the store must report a change, so caching the same data twice
  // fails here.
  void Cache(const std::string& user, const std::string& companyId) {
    bool written = false;
    ASSERT_TRUE(db.Insert_or_Update_Hanvon_User(user, companyId, "N" + user, "face", "0X1", "", "", written));
  }
  // Claims until nothing is left. Each Claim settles the punch before it as delivered, and the
  // last one, which returns false, settles the final punch, so the queue is empty afterwards.
  std::vector<std::string> TakeAll() {
    std::vector<std::string> taken;
    std::string id, name, workcode, time, device;
    while (db.Claim(id, name, workcode, time, device))
      taken.push_back(id + "|" + name + "|" + workcode + "|" + time + "|" + device);
    return taken;
  }

  // The order matters: path is made from dir, and members are destroyed in reverse, so the store
  // goes before the folder it lies in.
  TempDir dir;
  std::string path = dir.file("DDBB.db");
  TdmDDBB db;
};

}  // namespace

TEST_F(StoreFixture, FirstOpenCreatesThePrivateFileWithItsTablesAndReopeningChangesNothing) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits alone; 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto schema = Column("select name from sqlite_master where type='table' order by rowid;");
  EXPECT_EQ(schema, (std::vector<std::string>{"fitxatges", "fitxatges_error", "observations", "hanvon_users",
                                              "fitxatges_llegits", "fitxatges_progres", "fitxatges_espera", "lectures",
                                              "memoria_completa", "salut", "hanvon_users_digest"}));
  // Each row reads name, not null, default and primary key: "user_id|1|NULL|1" is a required
  // column without default that is the key. The quotes are needed because notnull is a keyword in
  // SQLite.
  EXPECT_EQ(Column("select name,\"notnull\",dflt_value,pk from pragma_table_info('hanvon_users');"),
            (std::vector<std::string>{"user_id|1|NULL|1", "company_identifier|1|NULL|0", "full_name|0|NULL|0",
                                      "check_type|0|NULL|0", "card_num|0|NULL|0", "password|0|NULL|0",
                                      "face_data|0|NULL|0"}));
  db.PunchInsert("5", "Ana", "1", "2026-05-04 08:00:00", "1", false);
  // Takes the SQL of every object in the schema, so an index or trigger made anew or changed by a
  // later open would show too.
  const auto before = Column("select sql from sqlite_master order by rowid;");
  // Opens once on top of an open store and once after closing it; neither may touch the schema or
  // the queued punch.
  db.connectar(path);
  db.desconnectar();
  db.connectar(path);
  EXPECT_EQ(Column("select sql from sqlite_master order by rowid;"), before);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"5|Ana|1|2026-05-04 08:00:00|1"}));
}

// With the last argument true, the given id is a company identifier, looked up among the cached
// users. Identifier 7 belongs to user 101 and gives one punch, 8 belongs to 102 and 103 and gives
// two, and 6 belongs to nobody and queues nothing. An empty work code is stored as "0".
TEST_F(StoreFixture, CompanyIdentifierModeQueuesOnePunchPerCachedUser) {
  Cache("101", "7");
  Cache("102", "8");
  Cache("103", "8");
  db.PunchInsert("6", "Nobody", "1", "2026-05-04 08:00:00", "1", true);
  EXPECT_TRUE(Queue().empty());
  db.PunchInsert("7", "One", "2", "2026-05-04 08:01:00", "1", true);
  db.PunchInsert("8", "Two", "", "2026-05-04 08:02:00", "2", true);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"101|One|2|2026-05-04 08:01:00|1", "102|Two|0|2026-05-04 08:02:00|2",
                                               "103|Two|0|2026-05-04 08:02:00|2"}));
  // Refused punches are spread over the cached users in the same way, each with the same result
  // text.
  db.PunchInsert_Error("8", "Two", "3", "2026-05-04 08:03:00", "2", "refused", true);
  EXPECT_EQ(Column("select id,result from fitxatges_error order by id;"),
            (std::vector<std::string>{"102|refused", "103|refused"}));
}

TEST_F(StoreFixture, ClaimTakesTheOldestAndEveryCopyOfIt) {
  // Punches of the same second come out by id compared as text, so "10" is taken before "9", and
  // then by work code.
  db.PunchInsert("9", "Nine", "1", "2026-05-04 08:00:00", "1", false);
  db.PunchInsert("10", "Ten", "1", "2026-05-04 08:00:00", "1", false);
  db.PunchInsert("10", "Ten again", "1", "2026-05-04 08:00:00", "2", false);  // same punch, other terminal
  db.PunchInsert("10", "Ten", "2", "2026-05-04 08:00:00", "1", false);        // other work code: another punch
  // A work code of blanks only counts as "0", while " 4 " keeps its spaces. This punch is inserted
  // late but has the earliest time, so it must come out first.
  db.PunchInsert("1", "Early", "  ", "2026-05-04 07:59:59", "1", false);
  db.PunchInsert("1", "Spaced", " 4 ", "2026-05-04 09:00:00", "1", false);
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"1|Early|0|2026-05-04 07:59:59|1", "10|Ten|1|2026-05-04 08:00:00|1",
                                                 "10|Ten|2|2026-05-04 08:00:00|1", "9|Nine|1|2026-05-04 08:00:00|1",
                                                 "1|Spaced| 4 |2026-05-04 09:00:00|1"}));
  EXPECT_TRUE(Queue().empty());
}

// A claimed punch is in exactly one place at every moment: claimed, back in the queue, refused, or gone (its call
// went through); one left claimed by a run that died is recorded as refused with the unknown outcome.
TEST_F(StoreFixture, AClaimedPunchIsAlwaysAccountedFor) {
  // A claimed punch stays in fitxatges while it is under way; the row in fitxatges_progres with
  // the same time, id and work code marks it. The join therefore finds it only while both are
  // there.
  auto claimed = [&] {
    return Column(
        "select f.id,f.time from fitxatges f join fitxatges_progres p on p.time=f.time and p.id=f.id and "
        "p.workcode=f.workcode where p.estat=1;");
  };
  auto refused = [&] { return Column("select id,result from fitxatges_error order by rowid;"); };
  // The times run from 08:01 to 08:04 in the order of the ids, so the claims below take 1, 2, 3
  // and 4 in turn.
  for (const char* id : {"1", "2", "3", "4"})
    db.PunchInsert(id, "N", "1", std::string("2026-05-04 08:0") + id + ":00", "1", false);
  std::string id, name, workcode, time, device;

  ASSERT_TRUE(db.Claim(id, name, workcode, time, device));
  EXPECT_EQ(claimed(), (std::vector<std::string>{"1|2026-05-04 08:01:00"}));
  ASSERT_TRUE(db.Claim(id, name, workcode, time, device));  // the first one's call went through
  EXPECT_EQ(claimed(), (std::vector<std::string>{"2|2026-05-04 08:02:00"}));
  // Punch 2 goes back to the queue, so 2, 3 and 4 are counted, and the next Claim hands out 2
  // again.
  db.ReturnClaimed();
  EXPECT_TRUE(claimed().empty());
  EXPECT_EQ(db.QueuedCount(), 3);

  ASSERT_TRUE(db.Claim(id, name, workcode, time, device));
  db.RefuseClaimed("refused");
  EXPECT_TRUE(claimed().empty());
  EXPECT_EQ(refused(), (std::vector<std::string>{"2|refused"}));

  ASSERT_TRUE(db.Claim(id, name, workcode, time, device));
  // The claim was committed before the call, so closing the store does not lose it and the next
  // open still finds punch 3 claimed.
  db.desconnectar();  // the run dies during the call
  db.connectar(path);
  EXPECT_EQ(claimed(), (std::vector<std::string>{"3|2026-05-04 08:03:00"}));
  // Returns how many claims it recorded as refused. The second call finds none, so a punch is not
  // reported twice.
  EXPECT_EQ(db.RefuseInterruptedClaims(), 1);
  EXPECT_EQ(db.RefuseInterruptedClaims(), 0);
  EXPECT_EQ(refused(), (std::vector<std::string>{"2|refused", "3|time=2026-05-04 08:03:00 / id=3 / workcode=1 / " +
                                                                  std::string(TdmDDBB::UnknownOutcomeReport)}));

  ASSERT_TRUE(db.Claim(id, name, workcode, time, device));
  EXPECT_FALSE(db.Claim(id, name, workcode, time, device));  // the last call went through; nothing is left
  EXPECT_TRUE(claimed().empty());
  EXPECT_EQ(db.QueuedCount(), 0);
}

// The delivery's cost per punch is its claim's commit: the write-ahead log grows by about one page a claim (the
// delivered rows' removal, every few dozen claims, adds a few), whatever the queue's length. The queue is what a
// collection leaves: three terminals read one after the other, so that punches next in time lie apart.
TEST_F(StoreFixture, AClaimWritesAboutOnePageOfTheStore) {
  // One batch makes the 3000 inserts a single commit instead of one each.
  db.BeginBatch();
  for (int terminal = 1; terminal <= 3; ++terminal)
    for (int k = 0; k < 1000; ++k) {
      // Terminal 1 punches at 08:00:01, 08:00:11 and so on, terminal 2 one second later, up to
      // 10:46:33 for the last of terminal 3. No two times are equal, so none of the 3000 is a copy
      // of another.
      const int second = 8 * 3600 + k * 10 + terminal;
      char time[32];
      std::snprintf(time, sizeof time, "2026-05-04 %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
      db.PunchInsert(std::to_string(k % 50), "Worker " + std::to_string(k % 50), "1", time, std::to_string(terminal),
                     false);
    }
  db.CommitBatch();
  std::string id, name, workcode, time, device;
  // Made before the log is emptied, so that its writes are not measured; it is the extra 1 in the
  // count at the end.
  ASSERT_TRUE(db.Claim(id, name, workcode, time, device));
  // Cuts the write-ahead log to zero bytes, so that its size afterwards comes from the measured
  // claims alone.
  Column("pragma wal_checkpoint(truncate);");
  constexpr int Claims = 500;
  for (int i = 0; i < Claims; ++i) ASSERT_TRUE(db.Claim(id, name, workcode, time, device));
  struct stat wal {};
  // The store must still be open here, because SQLite normally removes the log when the last
  // connection closes.
  ASSERT_EQ(stat((path + "-wal").c_str(), &wal), 0);
  const auto pageSize = std::stol(Column("pragma page_size;").at(0));
  // The log has a header of 32 bytes, and each page in it has one of 24. With pages of 4096 bytes,
  // 600 of them make 2,472,032 bytes, which is 1.2 pages for each of the 500 claims.
  const double pagesPerClaim = static_cast<double>(wal.st_size - 32) / static_cast<double>(pageSize + 24) / Claims;
  EXPECT_LT(pagesPerClaim, 1.3) << pagesPerClaim;
  EXPECT_EQ(db.QueuedCount(), 3000 - Claims - 1);
}

TEST_F(StoreFixture, QuotesAreStoredAndReturnedUnchanged) {
  // The quotes, the semicolon and the comment mark would break or end a statement put together
  // from text, so the name comes back unchanged only if it is passed as a value.
  const std::string name = "O'Brien \"Bob\"; drop table fitxatges; --";
  db.PunchInsert("1", name, "1", "2026-05-04 08:00:00", "1", false);
  db.PunchInsert_Error("2", name, "1", "2026-05-04 08:00:00", "1", "{\"error\":\"it's \\\"bad\\\"\"}", false);
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"1|" + name + "|1|2026-05-04 08:00:00|1"}));
  EXPECT_EQ(Column("select name,result from fitxatges_error;"),
            (std::vector<std::string>{name + "|{\"error\":\"it's \\\"bad\\\"\"}"}));
}

TEST_F(StoreFixture, MasterDataUpdatesTheCacheAndSlaveDataIsComparedWithIt) {
  bool written = false;
  EXPECT_TRUE(db.Insert_or_Update_Hanvon_User("5", "50", "Ana", "face", "0X1", "11", "F1", written));
  EXPECT_TRUE(written);
  EXPECT_FALSE(db.Insert_or_Update_Hanvon_User("5", "50", "Ana", "face", "0X1", "11", "F1", written));
  EXPECT_FALSE(written);
  // The two answers differ here: written says that the row was changed, while the returned value
  // stays false when only the face data is new. A new user or a changed name gives true for both.
  EXPECT_FALSE(db.Insert_or_Update_Hanvon_User("5", "50", "Ana", "face", "0X1", "11", "F2", written));
  EXPECT_TRUE(written);
  EXPECT_TRUE(db.Insert_or_Update_Hanvon_User("5", "50", "Ana Maria", "face", "0X1", "11", "F2", written));
  EXPECT_TRUE(written);

  // The four values go both ways. They come in as the slave's data and, where they differ, are
  // replaced by the cached ones, so the same call repeated finds no difference.
  std::string check = "card", card = "0X9", pin = "99", faces = "other";
  EXPECT_TRUE(db.Changed_Hanvon_User("5", "50", "Ana Maria", check, card, pin, faces));
  EXPECT_EQ(check + "|" + card + "|" + pin + "|" + faces, "face|0X1|11|F2");  // the master's data
  EXPECT_FALSE(db.Changed_Hanvon_User("5", "50", "Ana Maria", check, card, pin, faces));
  // A user who is not cached counts as changed, and the four values are emptied.
  EXPECT_TRUE(db.Changed_Hanvon_User("6", "60", "Nobody", check, card, pin, faces));
  EXPECT_EQ(check + "|" + card + "|" + pin + "|" + faces, "|||");

  // Unlike the comparison above, a lookup that finds nobody leaves the values untouched.
  check = "keep";
  EXPECT_FALSE(db.Exist_Hanvon_User("6", check, card, pin, faces));
  EXPECT_EQ(check, "keep");
  EXPECT_TRUE(db.Exist_Hanvon_User("5", check, card, pin, faces));
  EXPECT_EQ(check + "|" + card + "|" + pin + "|" + faces, "face|0X1|11|F2");
  db.Delete_Hanvon_User("5");
  // Deleting a user who is already gone is no error.
  db.Delete_Hanvon_User("5");
  EXPECT_FALSE(db.Exist_Hanvon_User("5", check, card, pin, faces));
}

// The digest is the row's whoever wrote the row: this store, or another program that keeps no digests.
TEST_F(StoreFixture, TheDigestOfACachedUserFollowsItsRow) {
  bool written = false;
  EXPECT_EQ(db.CachedUserDigest("5"), std::nullopt);
  ASSERT_TRUE(db.Insert_or_Update_Hanvon_User("5", "50", "Ana", "face", "0X1", "11", "F1", written));
  const auto first = db.CachedUserDigest("5");
  EXPECT_EQ(first, UserDataDigest::Of("50", "Ana", "face", "0X1", "11", "F1"));
  // Returns false because only the face data changed, yet the row is written and the digest must
  // follow it.
  ASSERT_FALSE(db.Insert_or_Update_Hanvon_User("5", "50", "Ana", "face", "0X1", "11", "F2", written));
  EXPECT_EQ(db.CachedUserDigest("5"), UserDataDigest::Of("50", "Ana", "face", "0X1", "11", "F2"));
  EXPECT_NE(db.CachedUserDigest("5"), first);
  // Each field counts on its own: moving a character from one field to the next is a change.
  EXPECT_NE(UserDataDigest::Of("50", "Ana", "face", "0X1", "11", "F2"),
            UserDataDigest::Of("50", "Ana", "face", "0X", "111", "F2"));

  // Written past the store, by the second connection: the triggers in the file drop the outdated
  // digest, and the next question for it works it out from the row and stores it again.
  Column("update hanvon_users set face_data='F3' where user_id='5';");
  EXPECT_EQ(Column("select count(*) from hanvon_users_digest;"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(db.CachedUserDigest("5"), UserDataDigest::Of("50", "Ana", "face", "0X1", "11", "F3"));
  EXPECT_EQ(Column("select count(*) from hanvon_users_digest;"), (std::vector<std::string>{"1"}));

  // Replacing the whole row must drop the old digest just as an update does, or the store would go
  // on answering with the one for F3.
  Column("insert or replace into hanvon_users values ('5','50','Ana','face','0X1','11','F4');");
  EXPECT_EQ(db.CachedUserDigest("5"), UserDataDigest::Of("50", "Ana", "face", "0X1", "11", "F4"));
  db.Delete_Hanvon_User("5");
  EXPECT_EQ(db.CachedUserDigest("5"), std::nullopt);
  EXPECT_EQ(Column("select count(*) from hanvon_users_digest;"), (std::vector<std::string>{"0"}));
}

TEST_F(StoreFixture, AStoreWithoutDigestsGetsThemAtItsFirstOpenOnly) {
  // Closed first, so that the next open meets a file with users but with neither the digest table
  // nor its triggers.
  db.desconnectar();
  Column(
      "drop trigger hanvon_users_digest_insert; drop trigger hanvon_users_digest_update; drop trigger "
      "hanvon_users_digest_delete; drop table hanvon_users_digest; insert into hanvon_users values "
      "('5','50','Ana','face','0X1','11','F1'),('6','','Bo',NULL,NULL,NULL,NULL);");
  db.connectar(path);
  // Counted before any digest is asked for, so both were made by the open itself.
  EXPECT_EQ(Column("select count(*) from hanvon_users_digest;"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(db.CachedUserDigest("5"), UserDataDigest::Of("50", "Ana", "face", "0X1", "11", "F1"));
  // A column without value compares as an empty one.
  EXPECT_EQ(db.CachedUserDigest("6"), UserDataDigest::Of("", "Bo", "", "", "", ""));
  db.desconnectar();
  // Kept as they are at the next open: a digest made wrong on purpose is not made again.
  Column("update hanvon_users_digest set digest=zeroblob(32) where user_id='6';");
  db.connectar(path);
  // The empty digest equals the 32 zero bytes written above, which shows that the open left the
  // existing row alone.
  EXPECT_EQ(db.CachedUserDigest("6"), UserDigest{});
}

// Punch 1 is rolled back, punch 2 committed, and punch 3 is in a batch still open when the store
// closes, so only 2 remains.
TEST_F(StoreFixture, ABatchCommitsTogetherOrNotAtAll) {
  db.BeginBatch();
  db.PunchInsert("1", "A", "1", "2026-05-04 08:00:00", "1", false);
  db.RollbackBatch();
  db.BeginBatch();
  db.PunchInsert("2", "B", "1", "2026-05-04 08:00:00", "1", false);
  EXPECT_TRUE(Queue().empty());  // not visible to others before the commit
  db.CommitBatch();
  db.BeginBatch();
  db.PunchInsert("3", "C", "1", "2026-05-04 08:00:00", "1", false);
  db.desconnectar();  // a batch left open is not committed
  EXPECT_EQ(Queue(), (std::vector<std::string>{"2|B|1|2026-05-04 08:00:00|1"}));
}

TEST_F(StoreFixture, FailuresCarryTheOperationsTexts) {
  // Dropped through the second connection while the store is open, so its next statement on the
  // table fails.
  Column("drop table fitxatges;");
  // The text shows the statement with its placeholders, so the values of the punch do not appear
  // in it.
  ExpectError([&] { db.PunchInsert("1", "A", "1", "t", "1", false); },
              "PunchInsert: ERROR on \"ddbb.execute\": insert or ignore into fitxatges (id,name,workcode,time,device) "
              "values (:id,:name,:workcode,:time,:device);");
  std::string a, b, c, d, e;
  ExpectError([&] { static_cast<void>(db.Claim(a, b, c, d, e)); }, "Claim: no such table: fitxatges");
  db.desconnectar();
  ExpectError([&] { db.Delete_Hanvon_User("1"); }, "Delete_Hanvon_User ERROR: The database is not connected");
  // Opening creates the file but not the folder it should lie in, so a missing folder is an error.
  ExpectError([&] { db.connectar(dir.file("missing/DDBB.db")); }, "unable to open database file");
}

/*
 * Gives an administrative view of the stored punches and puts refused ones back in the queue. Rows
 * of fitxatges_error become RefusedPunch values, oldest first, either handed to a callback one by
 * one or gathered in a vector. ChosenRefused turns a RefusedChoice into such a vector, which
 * RequeueRefused walks inside one transaction. The counting and listing calls only select, so they
 * also work on a connection from ConnectarReadOnly; tables that a store may lack are looked up
 * with HasTable before they are queried.
 */
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "service/DDBB.h"

namespace qta {

namespace {

// Whether a report carries the unknown-outcome mark right after the punch's own "time=... / workcode=... / ",
// where only the service writes: a peer's text further on cannot make a punch look unknown or known.
constexpr const char* UnknownOutcomeTest =
    "(substr(result,1,length('time='||time||' / id='||id||' / workcode='||workcode||' / outcome unknown'))="
    "'time='||time||' / id='||id||' / workcode='||workcode||' / outcome unknown')";

// The columns of a refused punch as RefusedPunch holds them, rowid first.
const std::string RefusedColumns =
    std::string("select rowid,id,name,workcode,time,device,result,") + UnknownOutcomeTest + " from fitxatges_error ";

// The indexes follow the column order of RefusedColumns. The first value is the rowid of the
// refused row, which later deletes go by; the user's id is the second. SQLite gives a comparison
// as 1 or 0, hence the test against "1".
TdmDDBB::RefusedPunch RefusedFromRow(const std::vector<std::string>& row) {
  return {std::stoll(row[0]), row[1], row[2], row[3], row[4], row[5], row[6], row[7] == "1"};
}

}  // namespace

void TdmDDBB::ConnectarReadOnly(const std::string& bbdd) {
  desconnectar();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(bbdd.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when the open fails: its message is copied before the
    // close frees it, and db_ is set only after a successful open.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw std::runtime_error(message);
  }
  sqlite3_busy_timeout(db, 5000);
  db_ = db;
}

TdmDDBB::PunchCounts TdmDDBB::Counts() {
  PunchCounts counts;
  // A store last written by an older version has no progress table (and may keep its claim in a table of its
  // own), and a read-only open adds none.
  const bool hasProgress = HasTable("fitxatges_progres");
  // Any progress row takes a punch out of this count, whatever its estat. With five rows in
  // fitxatges, one marked 1 and two marked 2 (delivered), queued is 2 and inFlight is 1.
  auto queued = Select(hasProgress ? "select count(*),coalesce(min(time),'') from fitxatges f where not exists "
                                     "(select 1 from fitxatges_progres p where p.time=f.time and p.id=f.id and "
                                     "p.workcode=f.workcode);"
                                   : "select count(*),coalesce(min(time),'') from fitxatges;",
                       {});
  counts.queued = std::stoi(queued.at(0).at(0));
  counts.oldestQueued = queued[0][1];
  auto refused = Select("select count(*),coalesce(min(time),'') from fitxatges_error;", {});
  counts.refused = std::stoi(refused.at(0).at(0));
  counts.oldestRefused = refused[0][1];
  // These punches are already part of the refused count, so the two must not be added together.
  auto unknown = Select(
      std::string("select count(*),coalesce(min(time),'') from fitxatges_error where ") + UnknownOutcomeTest + ";", {});
  counts.unknownOutcome = std::stoi(unknown.at(0).at(0));
  counts.oldestUnknownOutcome = unknown[0][1];
  // The cross join makes SQLite start from the few progress rows and look each one up in the
  // queue, instead of scanning the queue.
  if (hasProgress)
    counts.inFlight = std::stoi(Select("select count(*) from fitxatges_progres p cross join fitxatges f on "
                                       "f.time=p.time and f.id=p.id and f.workcode=p.workcode where p.estat=1;",
                                       {})
                                    .at(0)
                                    .at(0));
  // Claims in this table were taken out of fitxatges, so adding them counts no punch twice.
  if (HasTable("fitxatges_en_curs"))
    counts.inFlight += std::stoi(Select("select count(*) from fitxatges_en_curs;", {}).at(0).at(0));
  std::tie(counts.dismissed, counts.oldestDismissed) = DismissedCount();
  return counts;
}

void TdmDDBB::EachRefusedPunch(const std::string& since, const std::function<void(const RefusedPunch&)>& step) {
  SelectEach(RefusedColumns + "where time>=:since order by time,rowid;", {{":since", since}},
             [&](const std::vector<std::string>& row) { step(RefusedFromRow(row)); });
}

std::vector<TdmDDBB::RefusedPunch> TdmDDBB::OldestRefused(size_t limit) {
  std::vector<RefusedPunch> punches;
  const std::string count = std::to_string(limit);
  SelectEach(RefusedColumns + "order by time,rowid limit cast(:limit as integer);", {{":limit", count}},
             [&](const std::vector<std::string>& row) { punches.push_back(RefusedFromRow(row)); });
  return punches;
}

std::map<std::string, std::string> TdmDDBB::StoredStarts() {
  std::map<std::string, std::string> starts;
  // A store written before the service kept its start times has no such table.
  if (!HasTable("lectures")) return starts;
  for (const auto& row : Select("select device,start from lectures;", {})) starts[row[0]] = row[1];
  return starts;
}

// The rows are read to the end before returning, so callers can delete them while walking the
// result. An id with no refused row adds nothing and raises no error.
std::vector<TdmDDBB::RefusedPunch> TdmDDBB::ChosenRefused(const RefusedChoice& choice) {
  if (choice.kind == RefusedChoice::Kind::Ids) {
    std::vector<RefusedPunch> punches;
    RefusedChoice one;
    one.kind = RefusedChoice::Kind::Id;
    for (const long long id : choice.ids) {
      one.id = id;
      for (auto& punch : ChosenRefused(one)) punches.push_back(std::move(punch));
    }
    // Equal ids are the same row with the same time, so sorting puts them side by side, as
    // std::unique needs. Ids 7, 3, 7 with punch 7 at 08:00 and punch 3 at 09:00 sort to 7, 7, 3
    // and end as 7, 3.
    std::sort(punches.begin(), punches.end(), [](const RefusedPunch& a, const RefusedPunch& b) {
      return std::tie(a.time, a.id) < std::tie(b.time, b.id);
    });
    // An id picked twice moves once.
    punches.erase(std::unique(punches.begin(), punches.end(),
                              [](const RefusedPunch& a, const RefusedPunch& b) { return a.id == b.id; }),
                  punches.end());
    return punches;
  }
  std::string where;
  std::vector<Param> params;
  const std::string id = std::to_string(choice.id);
  switch (choice.kind) {
    case RefusedChoice::Kind::All: where = ""; break;
    case RefusedChoice::Kind::Since:
      where = "where time>=:since ";
      params.emplace_back(":since", choice.since);
      break;
    case RefusedChoice::Kind::Ids:  // taken above
    case RefusedChoice::Kind::Id:
      where = "where rowid=cast(:rowid as integer) ";
      params.emplace_back(":rowid", id);
      break;
  }
  std::vector<RefusedPunch> punches;
  for (const auto& row : Select(RefusedColumns + where + "order by time,rowid;", params))
    punches.push_back(RefusedFromRow(row));
  return punches;
}

bool TdmDDBB::HasTable(std::string_view name) {
  return !Select("select 1 from sqlite_master where type='table' and name=:name;", {{":name", name}}).empty();
}

// Punches picked by id are moved even when their outcome is unknown; for a wider choice they stay
// refused, counted in leftOut, unless includeUnknown is set. An exception rolls back every move
// and is passed on.
std::vector<TdmDDBB::Requeued> TdmDDBB::RequeueRefused(const RefusedChoice& choice, int* leftOut) {
  std::vector<Requeued> moved;
  if (leftOut) *leftOut = 0;
  const bool takesUnknown =
      choice.includeUnknown || choice.kind == RefusedChoice::Kind::Id || choice.kind == RefusedChoice::Kind::Ids;
  // One transaction, taken before anything is read: a drain of the service sees every punch either still
  // refused or already queued.
  BeginBatch();
  try {
    for (auto& chosen : ChosenRefused(choice)) {
      if (chosen.outcomeUnknown && !takesUnknown) {
        if (leftOut) ++*leftOut;
        continue;
      }
      Requeued entry{std::move(chosen)};
      const RefusedPunch& p = entry.punch;
      // A punch already in the queue is not inserted again, but its refused row is still deleted
      // and it is still reported as moved.
      entry.alreadyQueued = !Select("select 1 from fitxatges where id=:id and workcode=:workcode and time=:time;",
                                    {{":id", p.user_id}, {":workcode", p.workcode}, {":time", p.time}})
                                 .empty();
      if (!entry.alreadyQueued) PunchInsert(p.user_id, p.name, p.workcode, p.time, p.device, false);
      RememberCollected(p.user_id, p.workcode, p.time);
      ExecuteSQL("delete from fitxatges_error where rowid=cast(:rowid as integer);",
                 {{":rowid", std::to_string(p.id)}});
      // This comes last in the loop because p refers into entry, which is emptied by the move.
      moved.push_back(std::move(entry));
    }
    CommitBatch();
  } catch (...) {
    RollbackBatch();
    throw;
  }
  return moved;
}

}  // namespace qta

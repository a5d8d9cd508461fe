#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/DDBB.h"

namespace qta {
namespace {

// Delivered rows stay until this many claims have passed them: removing rows rewrites the queue's table and
// its index, so it is done for many at once. Their keys (about 40 bytes each) keep the progress table in one
// page, and the oldest queued punch is found past at most as many.
constexpr int ClaimsPerSweep = 48;

// The queued rows whose key is in the progress table with that state, found from the few keys through the
// queue's index (never by a scan of the queue).
std::string Marked(int estat) {
  return "from fitxatges where rowid in (select f.rowid from fitxatges_progres p cross join fitxatges f on "
         "f.time=p.time and f.id=p.id and f.workcode=p.workcode where p.estat=" +
         std::to_string(estat) + ")";
}

// The oldest queued punch that is not claimed: after a place in the queue's order, or anywhere.
#define QTA_NOT_CLAIMED \
  "not exists (select 1 from fitxatges_progres p where p.time=f.time and p.id=f.id and p.workcode=f.workcode)"
constexpr std::string_view NextQueuedAfter =
    "select id,name,workcode,time,device from fitxatges f where (time,id)>=(:time,:id) and " QTA_NOT_CLAIMED
    " order by time,id limit 1;";
constexpr std::string_view NextQueued =
    "select id,name,workcode,time,device from fitxatges f where " QTA_NOT_CLAIMED " order by time,id limit 1;";
constexpr std::string_view CountQueued = "select count(*) from fitxatges f where " QTA_NOT_CLAIMED ";";
#undef QTA_NOT_CLAIMED

// The rows of the punch in a call.
const std::string InCall = Marked(1);

}  // namespace

void TdmDDBB::MoveOldClaims() {
  if (!HasTable("fitxatges_en_curs")) return;
  // The punch of a call that never ended, kept out of the queue: back in it, marked in a call.
  InOneCommit([&] {
    ExecuteSQL(
        "insert into fitxatges (id,name,workcode,time,device) select id,name,workcode,time,device from "
        "fitxatges_en_curs;");
    ExecuteSQL(
        "insert or replace into fitxatges_progres (time,id,workcode,estat) select time,id,workcode,1 from "
        "fitxatges_en_curs;");
    ExecuteSQL("drop table fitxatges_en_curs;");
  });
}

void TdmDDBB::RemoveDelivered() {
  InOneCommit([&] {
    ExecuteSQL("delete " + Marked(2) + ";");
    ExecuteSQL("delete from fitxatges_progres where estat=2;");
  });
  claimsSinceSweep_ = 0;
}

bool TdmDDBB::Claim(std::string& _id, std::string& _name, std::string& _workcode, std::string& _time,
                    std::string& _device) {
  bool claimed = false;
  try {
    InOneCommit([&] {
      ExecuteSQL("update fitxatges_progres set estat=2 where estat=1;");
      // The next punch lies at or after the previous one in the queue's order, past the delivered ones; an
      // older punch put back in the queue meanwhile is found once nothing lies after.
      std::vector<std::vector<std::string>> rows;
      if (lastClaimed_) rows = Select(NextQueuedAfter, {{":time", lastClaimed_->first}, {":id", lastClaimed_->second}});
      if (rows.empty()) rows = Select(NextQueued, {});
      if (rows.empty() || ++claimsSinceSweep_ >= ClaimsPerSweep) RemoveDelivered();
      lastClaimed_.reset();
      if (rows.empty()) return;
      auto& row = rows.front();
      _id = std::move(row[0]);
      _name = std::move(row[1]);
      _workcode = std::move(row[2]);
      _time = std::move(row[3]);
      _device = std::move(row[4]);
      ExecuteSQL("insert into fitxatges_progres (time,id,workcode,estat) values (:time,:id,:workcode,1);",
                 {{":time", _time}, {":id", _id}, {":workcode", _workcode}});
      lastClaimed_.emplace(_time, _id);
      claimed = true;
    });
  } catch (const std::exception& e) {
    lastClaimed_.reset();
    throw std::runtime_error(std::string("Claim: ") + e.what());
  }
  return claimed;
}

void TdmDDBB::ReturnClaimed() { ExecuteSQL("delete from fitxatges_progres where estat=1;"); }

void TdmDDBB::EndClaim() {
  InOneCommit([&] {
    ExecuteSQL("update fitxatges_progres set estat=2 where estat=1;");
    RemoveDelivered();
  });
}

void TdmDDBB::RefuseInCall(const std::string& result, const Params& params) {
  ExecuteSQL("insert into fitxatges_error (id,name,workcode,time,device,result) select id,name,workcode,time,device," +
                 result + " " + InCall + ";",
             params);
  ExecuteSQL("delete " + InCall + ";");
}

void TdmDDBB::RefuseClaimed(const std::string& _pfResult) {
  try {
    InOneCommit([&] {
      RefuseInCall(":result", {{":result", _pfResult}});
      ExecuteSQL("delete from fitxatges_progres where estat=1;");
    });
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("PunchInsert_Error: ") + e.what());
  }
}

int TdmDDBB::RefuseInterruptedClaims() {
  const int found = std::stoi(Select("select count(*) " + InCall + ";", {}).at(0).at(0));
  InOneCommit([&] {
    // What a run left delivered leaves the queue first.
    RemoveDelivered();
    if (found > 0)
      RefuseInCall("'time='||time||' / id='||id||' / workcode='||workcode||' / '||:report",
                   {{":report", UnknownOutcomeReport}});
    ExecuteSQL("delete from fitxatges_progres;");
  });
  return found;
}

int TdmDDBB::QueuedCount() { return std::stoi(Select(CountQueued, {}).at(0).at(0)); }

}  // namespace qta

/*
 * Sets refused punches aside in fitxatges_descartats, with the time of dismissal, and reads them
 * back. DismissRefused takes its punches from ChosenRefused and moves them in one transaction,
 * while the two readers treat a store without the table as having none dismissed.
 */
#include <stdexcept>

#include "service/DDBB.h"

namespace qta {

namespace {

// Created when the first punch is dismissed, so that stores that never dismiss one stay as they were.
constexpr const char* CreateDismissed =
    "CREATE TABLE IF NOT EXISTS \"fitxatges_descartats\" (\"id\" TEXT NOT NULL,\"name\" TEXT NOT NULL,\"workcode\" "
    "TEXT NOT NULL,\"time\" TEXT NOT NULL,\"device\" TEXT NOT NULL,\"result\" TEXT NOT NULL,\"dismissed_at\" TEXT "
    "NOT NULL);";

}  // namespace

// Unlike RequeueRefused, this takes punches of unknown outcome under any kind of choice.
std::vector<TdmDDBB::RefusedPunch> TdmDDBB::DismissRefused(const RefusedChoice& choice) {
  std::vector<RefusedPunch> moved;
  BeginBatch();
  try {
    ExecuteSQL(CreateDismissed);
    for (auto& punch : ChosenRefused(choice)) {
      const std::string rowid = std::to_string(punch.id);
      // The copy reads the refused row itself, so it must run before the delete.
      ExecuteSQL(
          "insert into fitxatges_descartats (id,name,workcode,time,device,result,dismissed_at) select "
          "id,name,workcode,time,device,result,datetime('now','localtime') from fitxatges_error where "
          "rowid=cast(:rowid as integer);",
          {{":rowid", rowid}});
      ExecuteSQL("delete from fitxatges_error where rowid=cast(:rowid as integer);", {{":rowid", rowid}});
      moved.push_back(std::move(punch));
    }
    CommitBatch();
  } catch (...) {
    RollbackBatch();
    throw;
  }
  return moved;
}

void TdmDDBB::EachDismissedPunch(const std::function<void(const DismissedPunch&)>& step) {
  if (!HasTable("fitxatges_descartats")) return;
  SelectEach(
      "select rowid,id,name,workcode,time,device,result,dismissed_at from fitxatges_descartats order by time,rowid;",
      {}, [&](const std::vector<std::string>& row) {
        // The rowid is the one in fitxatges_descartats, not the one the punch had while refused.
        // The outcomeUnknown member is not filled from the row.
        step({{std::stoll(row[0]), row[1], row[2], row[3], row[4], row[5], row[6]}, row[7]});
      });
}

std::pair<int, std::string> TdmDDBB::DismissedCount() {
  if (!HasTable("fitxatges_descartats")) return {0, {}};
  const auto row = Select("select count(*),coalesce(min(time),'') from fitxatges_descartats;", {}).at(0);
  return {std::stoi(row.at(0)), row.at(1)};
}

}  // namespace qta

/*
 * Runs one numbered punch run: collection from the terminals, then delivery of the queue, inside
 * the frame that opens the settings and the store.
 */
#include "service/TaskRefreshPunch.h"

#include <exception>
#include <string>

#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/PunchCollection.h"
#include "service/PunchDelivery.h"
#include "service/ServiceContext.h"
#include "service/TaskRunFrame.h"

namespace qta {

namespace {

void CollectAndDeliver(TServiceContext& ctx, TAppService& host, TAPIRegistry& settings, TdmDDBB& db, int run) {
  const std::string counter = "(" + std::to_string(run) + ")";
  try {
    host.GuardarLog("START refresh-punch: " + counter);
    // An exception in collection skips delivery for this run.
    CollectPunches(host, settings, db);
    DeliverPunchQueue(ctx, host, db);
    host.GuardarLog("END refresh-punch: " + counter);
  } catch (const std::exception& e) {
    host.GuardarLog(std::string("--> ERROR: TimerRefreshPunch: ") + e.what());
    host.GuardarLog("END refresh-punch: " + counter);
    // The exception ends here and the frame sees a normal return, so this call is what passes the
    // failure to the host.
    host.NoteTaskError(e.what());
  }
}

}  // namespace

void TimerRefreshPunch(TServiceContext& ctx, TAppService& host) {
  // Checked before the counter, so a skipped run uses up no number.
  if (ctx.UsersRunning) return;
  const int run = ++ctx.PunchRunCounter;
  RunTaskWithStore(host, ctx.dmDDBB, ctx.PunchRunning, false,
                   [&](TAPIRegistry& settings, TdmDDBB& db) { CollectAndDeliver(ctx, host, settings, db, run); });
}

}  // namespace qta

#include "service/TaskRefreshPunch.h"

#include <exception>
#include <string>

#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/PeerAlerts.h"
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
    CollectPunches(host, settings, db);
    DeliverPunchQueue(ctx, host, db);
  } catch (const std::exception& e) {
    host.GuardarLog(std::string("--> ERROR: TimerRefreshPunch: ") + e.what());
    host.NoteTaskError(e.what());
  }
  // What the run found out about the terminals and Factorial is stored even when the run ended early.
  SendPeerAlerts(host, settings, db, ctx.DM_apiNorvaneKeepAlive);
  host.GuardarLog("END refresh-punch: " + counter);
}

}  // namespace

void TimerRefreshPunch(TServiceContext& ctx, TAppService& host) {
  if (ctx.UsersRunning) return;
  const int run = ++ctx.PunchRunCounter;
  RunTaskWithStore(host, ctx.dmDDBB, ctx.PunchRunning, false,
                   [&](TAPIRegistry& settings, TdmDDBB& db) { CollectAndDeliver(ctx, host, settings, db, run); });
}

}  // namespace qta

#pragma once
// The body of the "refresh-punch" task: collects the terminals' records and delivers the queue. Runs on the
// service thread inside a due tick, after the heartbeat step; logs through the host.

namespace qta {

class TAppService;
class TAPIRegistry;
class TdmDDBB;
struct TServiceContext;

// Skipped while a users run is marked as running; otherwise marks itself running for its length.
void TimerRefreshPunch(TServiceContext& ctx, TAppService& host);

// The collection phase of a run: reads the new records of every configured terminal into the open store and
// moves each terminal's start time past them; one log line per terminal. A terminal that fails is logged
// ("Device ERROR") and the others go on.
void CollectPunches(TAppService& host, TAPIRegistry& settings, TdmDDBB& db);

}  // namespace qta

#pragma once
// The body of the "refresh-punch" task: collects the terminals' records and delivers the queue. Runs on the
// service thread inside a due tick, after the heartbeat step; logs through the host.

namespace qta {

class TAppService;
struct TServiceContext;

// Skipped while a users run is marked as running; otherwise marks itself running for its length.
void TimerRefreshPunch(TServiceContext& ctx, TAppService& host);

}  // namespace qta

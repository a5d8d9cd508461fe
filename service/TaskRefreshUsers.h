#pragma once
// The body of the "refresh-users" task: brings the terminals' user lists in step with the employees. Runs on
// the service thread inside a due tick; logs through the host.

namespace qta {

class TAppService;
struct TServiceContext;

// Skipped while a punch run is marked as running; otherwise marks itself running for its length.
void TimerRefreshUsers(TServiceContext& ctx, TAppService& host);

}  // namespace qta

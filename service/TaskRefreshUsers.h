#pragma once
// The body of the "refresh-users" task: brings the terminals' user lists in step with the employees. Runs on
// the service thread inside a due tick; logs through the host.

namespace qta {

class TAppService;

void TimerRefreshUsers(TAppService& host);

}  // namespace qta

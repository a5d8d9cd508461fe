#include "service/TaskRefreshUsers.h"

#include "service/AppServiceMin.h"

namespace qta {

void TimerRefreshUsers(TAppService& host) {}

}  // namespace qta

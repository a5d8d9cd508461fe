#include "service/TaskRefreshPunch.h"

#include "service/AppServiceMin.h"

namespace qta {

void TimerRefreshPunch(TAppService& host) {}

}  // namespace qta

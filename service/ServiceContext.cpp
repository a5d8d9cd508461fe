/*
 * Builds the shared context, whose heartbeat callback holds a pointer back to it.
 */
#include "service/ServiceContext.h"

#include "service/HeartbeatStep.h"

namespace qta {

TServiceContext::TServiceContext()
    : HeartbeatStep([this](TAppService& host, TDateTime nextRun) { qta::HeartbeatStep(*this, host, nextRun); }) {}

}  // namespace qta

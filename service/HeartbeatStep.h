#pragma once
// The heartbeat step of the punch task: before the body of every due run, tell the cloud service that the
// installation is alive and when it reports next, then serve the requests it holds for the installation.
// Each service context wires it to its own cloud client.

#include "common/DateTime.h"
#include "service/AppServiceMin.h"

namespace qta {

struct TServiceContext;

// nextRun is the next-run time the tick has just stored; the heartbeat announces it plus 60 seconds. Writes the
// "Keep Alive: " and "Gestionar Peticions: " lines; any failure raises
// "ERROR \"/license_norvane/src/public/apliacio_client/keep_alive\": " + its message (a failed heartbeat skips
// the requests).
void HeartbeatStep(TServiceContext& ctx, TAppService& host, TDateTime nextRun);

}  // namespace qta

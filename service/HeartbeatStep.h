#pragma once
// The heartbeat step of the punch task: before the body of every due run, tell the cloud service that the
// installation is alive and when it reports next, then serve the requests it holds for the installation.
// Each service context wires it to its own cloud client.

#include <string>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/DateTime.h"
#include "service/AppServiceMin.h"

namespace qta {

struct TServiceContext;

// One heartbeat as a run sends it: the installation's client id, the program's code and version, the contact
// addresses when their flag is on, and info; it announces nextRun plus 60 seconds. Returns the reply; raises
// the cloud client's errors as they are.
std::string SendHeartbeat(TDM_apiNorvaneKeepAlive& cloud, const std::string& clientId, const std::string& info,
                          TDateTime nextRun);

// nextRun is the next-run time the tick has just stored. Writes the
// "Keep Alive: " and "Gestionar Peticions: " lines; any failure raises
// "ERROR \"/license_norvane/src/public/apliacio_client/keep_alive\": " + its message (a failed heartbeat skips
// the requests).
void HeartbeatStep(TServiceContext& ctx, TAppService& host, TDateTime nextRun);

}  // namespace qta

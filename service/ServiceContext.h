#pragma once
// TServiceContext: the modules and the run state the service's parts share for the life of the program. The
// program's start creates one and passes it, beside the task host, to every task body; nothing reaches these
// modules any other way.

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/Comuns.h"
#include "common/apiFACTORIAL.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"

namespace qta {

struct TServiceContext {
  // Creates the modules in their order (the cloud client reads its credentials from the deployment file and
  // raises "ERROR BasicAuth:" + the reason) and wires HeartbeatStep to this context's cloud client.
  TServiceContext();
  TServiceContext(const TServiceContext&) = delete;
  TServiceContext& operator=(const TServiceContext&) = delete;

  TDM_Comuns DM_Comuns;
  TdmDDBB dmDDBB;  // opened and closed by each task run
  TDM_apiFACTORIAL DM_apiFACTORIAL;
  TDM_apiNorvaneKeepAlive DM_apiNorvaneKeepAlive;

  // The two task bodies run on the service thread: a punch run does not start while a users run is marked as
  // running, and marks itself so that a users run does not start.
  bool PunchRunning = false;
  bool UsersRunning = false;
  // Incremented at every run of that task that starts; 0 at program start.
  int PunchRunCounter = 0;
  int UsersRunCounter = 0;

  // What the host calls before the body of a task whose Tag is 1.
  THeartbeatFn HeartbeatStep;
};

}  // namespace qta

#pragma once
// The alerts of a punch run: when a terminal or Factorial has failed the set number of runs in a row, one mail
// through the cloud service's relay, and one more when a run reaches it again; none in between, however long it
// stays down. A mail that cannot be handed over is tried again at the next run.

namespace qta {

class TAppService;
class TAPIRegistry;
class TdmDDBB;
class TDM_apiNorvaneKeepAlive;

// Looks at the health the run just stored; never raises (a failure costs an error line).
void SendPeerAlerts(TAppService& host, TAPIRegistry& settings, TdmDDBB& db, TDM_apiNorvaneKeepAlive& cloud);

}  // namespace qta

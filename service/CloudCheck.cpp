/*
 * Sends one real heartbeat with the identity and schedule data read from this installation, and
 * turns a failure into a single finding that says what to change. The deployment file is read
 * first, because its path and the service's URL go into the later messages. Exceptions then carry
 * the result: a missing HTTP status, a refused credential, another refusal and a local error each
 * get their own wording. An empty list means the heartbeat went through.
 */
#include "service/CloudCheck.h"

#include <exception>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/APIRegistry.h"
#include "common/Comuns.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "service/HeartbeatStep.h"

namespace qta::check {
namespace {

// The next run the punch task has stored, as its heartbeat announces it; now when there is none yet.
TDateTime AnnouncedNextRun(const std::string& folder) {
  // A next-run time that cannot be read is replaced by now, so a schedule problem does not show up
  // as a cloud failure.
  try {
    return TAPIRegistry(folder, false).ReadDateTime(keys::TaskNext("refresh-punch"));
  } catch (const std::exception&) {
    return Now();
  }
}

}  // namespace

std::vector<Finding> ProbeCloud(const std::string& folder) {
  std::string file, url;
  try {
    file = deployment::FilePath();
    url = deployment::Get("cloud", "base_url");
  } catch (const std::exception& e) {
    return {{"cloud service", e.what(), "install the deployment file (qta-deployment.ini) with its [cloud] section"}};
  }
  const std::string subject = "cloud service (" + url + ")";
  const std::string fixUrl = "check [cloud] base_url in " + file + " and the network";
  try {
    TDM_apiNorvaneKeepAlive cloud;
    TDM_Comuns comuns;
    SendHeartbeat(cloud, TDM_Comuns::ClientIdFromSettings(), comuns.Info(), AnnouncedNextRun(folder));
  } catch (const CloudCallError& e) {
    // No status means no HTTP answer was received, so the finding points at the URL and the
    // network. This test has to come before the status is dereferenced below.
    if (!e.status()) return {{subject, std::string("cannot be reached: ") + e.what(), fixUrl}};
    if (*e.status() == 401 || *e.status() == 403)
      return {{subject,
               "refuses the installation's user and password (HTTP " + std::to_string(*e.status()) +
                   "): every run stops at its heartbeat",
               "set the [cloud] user and password given for this installation in " + file}};
    return {{subject, std::string("refused the heartbeat: ") + e.what(), fixUrl}};
  } catch (const std::exception& e) {
    // Errors without a cloud call behind them also end here, for example from reading the client
    // id, which is why the hint names id_license first.
    return {{subject, std::string("refused the heartbeat: ") + e.what(),
             "check QTA_LICENSE id_license (qta-reg get QTA_LICENSE id_license), and " + fixUrl}};
  }
  return {};
}

}  // namespace qta::check

/*
 * Reports the installation to the cloud service and then handles the requests waiting there, using
 * one client id for both. The keep-alive call comes first, and if it raises, the requests are not
 * fetched. Errors from either call leave the step as one runtime_error with a common prefix.
 */
#include "service/HeartbeatStep.h"

#include <stdexcept>
#include <string>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "platform/service/ServiceFolders.h"
#include "service/ServiceContext.h"

namespace qta {
namespace {

// TDateTime counts in days, so a minute is 60 of the day's 86400 seconds.
constexpr TDateTime kOneMinute = 60.0 / 86400.0;

// The addresses the cloud service warns when the heartbeats stop; empty unless the flag reads true.
std::string ContactAddresses() {
  const std::string& folder = App().AppSettingsFolder;
  if (!keys::BoolOrDefault(keys::SendEmailOnServiceNotWorking)) return {};
  return TAPIRegistry::GetString(folder, keys::EmailsOnServiceNotWorking);
}

}  // namespace

std::string SendHeartbeat(TDM_apiNorvaneKeepAlive& cloud, const std::string& clientId, const std::string& info,
                          TDateTime nextRun) {
  const AppIdentity& app = App();
  // A next run at 10:00:00 is announced as 10:01:00.
  return cloud.KeepAlive(clientId, app.AppCode, app.AppVersion, ContactAddresses(), nextRun + kOneMinute, info);
}

void HeartbeatStep(TServiceContext& ctx, TAppService& host, TDateTime nextRun) {
  try {
    const std::string& clientId = ctx.DM_Comuns.client_id;
    // The reply is obtained while the argument is built, so this line is logged only after the
    // call has succeeded.
    host.GuardarLog("Keep Alive: " +
                    SendHeartbeat(ctx.DM_apiNorvaneKeepAlive, clientId, ctx.DM_Comuns.Info(), nextRun));
    const std::string requests =
        ctx.DM_apiNorvaneKeepAlive.GestionarPeticions(clientId, App().AppCode, svc::LogsFolderFor(host.pathServei()));
    host.GuardarLog("Gestionar Peticions: " + requests);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR \"/license_norvane/src/public/apliacio_client/keep_alive\": " +
                             std::string(e.what()));
  }
}

}  // namespace qta

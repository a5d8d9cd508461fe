#include "service/HeartbeatStep.h"

#include <stdexcept>
#include <string>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "platform/service/ServiceFolders.h"
#include "service/ServiceContext.h"

namespace qta {
namespace {

constexpr TDateTime kOneMinute = 60.0 / 86400.0;

// The addresses the cloud service warns when the heartbeats stop; empty unless the flag reads true.
std::string ContactAddresses() {
  const std::string& folder = App().AppSettingsFolder;
  if (!keys::BoolOrDefault(keys::SendEmailOnServiceNotWorking)) return {};
  return TAPIRegistry::GetString(folder, keys::EmailsOnServiceNotWorking);
}

}  // namespace

void HeartbeatStep(TServiceContext& ctx, TAppService& host, TDateTime nextRun) {
  try {
    const AppIdentity& app = App();
    const std::string& clientId = ctx.DM_Comuns.client_id;
    const std::string contact = ContactAddresses();
    const std::string alive = ctx.DM_apiNorvaneKeepAlive.KeepAlive(clientId, app.AppCode, app.AppVersion, contact,
                                                                   nextRun + kOneMinute, ctx.DM_Comuns.Info());
    host.GuardarLog("Keep Alive: " + alive);
    const std::string requests =
        ctx.DM_apiNorvaneKeepAlive.GestionarPeticions(clientId, app.AppCode, svc::LogsFolderFor(host.pathServei()));
    host.GuardarLog("Gestionar Peticions: " + requests);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR \"/license_norvane/src/public/apliacio_client/keep_alive\": " +
                             std::string(e.what()));
  }
}

}  // namespace qta

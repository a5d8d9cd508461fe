#include "service/HeartbeatStep.h"

#include <stdexcept>
#include <string>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/APIRegistry.h"
#include "common/Comuns.h"
#include "common/SettingsKeys.h"

namespace qta {
namespace {

constexpr TDateTime kOneMinute = 60.0 / 86400.0;

// The addresses the cloud service warns when the heartbeats stop; empty unless the flag reads true.
std::string ContactAddresses() {
  const std::string& folder = App().AppSettingsFolder;
  if (!TAPIRegistry::GetBool(folder, keys::SendEmailOnServiceNotWorking)) return {};
  return TAPIRegistry::GetString(folder, keys::EmailsOnServiceNotWorking);
}

}  // namespace

void HeartbeatStep(TAppService& host, TDateTime nextRun) {
  try {
    if (DM_apiNorvaneKeepAlive == nullptr || DM_Comuns == nullptr)
      throw std::logic_error("the cloud client is not created");
    const AppIdentity& app = App();
    const std::string& clientId = DM_Comuns->client_id;
    const std::string contact = ContactAddresses();
    const std::string alive = DM_apiNorvaneKeepAlive->KeepAlive(clientId, app.AppCode, app.AppVersion, contact,
                                                                nextRun + kOneMinute, DM_Comuns->Info());
    host.GuardarLog("Keep Alive: " + alive);
    const std::string requests =
        DM_apiNorvaneKeepAlive->GestionarPeticions(clientId, app.AppCode, host.pathServei() + "logs/");
    host.GuardarLog("Gestionar Peticions: " + requests);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR \"/license_norvane/src/public/apliacio_client/keep_alive\": " +
                             std::string(e.what()));
  }
}

}  // namespace qta

/*
 * Joins the info text by plain concatenation: the users setting goes in without quotes or
 * escaping, so it has to hold a complete JSON value itself.
 */
#include "common/Comuns.h"

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"

namespace qta {

std::string TDM_Comuns::Info() const {
  const std::string users = TAPIRegistry::GetString(App().AppSettingsFolder, keys::InfoFactorialUsers);
  return "{ \"version\":\"" + App().AppVersion + "\",\"factorial_users\":" + users + "}";
}

std::string TDM_Comuns::ClientIdFromSettings() {
  return TAPIRegistry::GetString(keys::LicenseFolder, keys::LicenseClientId);
}

}  // namespace qta

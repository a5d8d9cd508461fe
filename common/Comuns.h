#pragma once
// The values several service modules share: the installation's client identifier (every call to the cloud
// service carries it) and the installation info text the heartbeat reports.

#include <string>

namespace qta {

class TDM_Comuns {
 public:
  // Empty until the service start reads it from the settings (ClientIdFromSettings).
  std::string client_id;

  // "{ \"version\":\"" + AppVersion + "\",\"factorial_users\":" + the setting "info_factorial_users" + "}",
  // read afresh at every call. Raises the store's message when the settings folder cannot be opened.
  std::string Info() const;

  // The installation's client identifier as the settings hold it ("id_license" of the folder QTA_LICENSE).
  static std::string ClientIdFromSettings();
};

}  // namespace qta

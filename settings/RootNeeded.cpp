/*
 * Decides whether the program can go on: root passes at once, another user passes when the
 * deployment file can be read or has no path to give, and otherwise gets a text that names that
 * file.
 */
#include "settings/RootNeeded.h"

#include <unistd.h>

#include "common/Deployment.h"

namespace qta {

std::optional<std::string> RootNeededMessage() {
  if (geteuid() == 0) return std::nullopt;
  std::string file;
  try {
    file = deployment::FilePath();
    if (access(file.c_str(), R_OK) == 0) return std::nullopt;
  } catch (const DeploymentError&) {
    return std::nullopt;  // no deployment file at all: the program says so itself
  }
  return "QTA_TALVORA_Settings changes the settings and the service, which only root may do, and " + file +
         " cannot be read as this user. Start it as root (sudo QTA_TALVORA_Settings), or install polkitd so "
         "that the desktop menu entry asks for an administrator's password.";
}

}  // namespace qta

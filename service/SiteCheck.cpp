#include "service/SiteCheck.h"

#include <sys/stat.h>

#include <exception>
#include <string_view>

#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "common/WorkCodeKeys.h"

namespace qta::check {
namespace {

void CheckIdentityType(const std::string& folder, std::vector<Finding>& findings) {
  try {
    static_cast<void>(TAPIRegistry::GetInteger(folder, keys::IdentityTypeForNewUser));
  } catch (const std::exception&) {
    findings.push_back({std::string(keys::IdentityTypeForNewUser),
                        "is not set: no new employee can be put on the terminals",
                        "qta-reg set " + folder + " " + std::string(keys::IdentityTypeForNewUser) +
                            " dword 1 (the identity type of a new user; qta-reg keys)"});
  }
}

void CheckEndpoints(const std::string& folder, std::vector<Finding>& findings) {
  for (std::string_view name : {keys::EndpointEmployees, keys::EndpointClockIn, keys::EndpointClockOut,
                                keys::EndpointBreakStart, keys::EndpointBreakEnd, keys::EndpointToggle})
    if (TAPIRegistry::GetString(folder, name).empty())
      findings.push_back({std::string(name), "is not set: the calls that use it go nowhere",
                          "qta-reg import /usr/share/qta/factorial.tsv (packaging/factorial.tsv in a build)"});
}

// A punch without a work code arrives as code 0, so every terminal sends it.
void CheckWorkCodeZero(const std::string& folder, std::vector<Finding>& findings) {
  for (int n = 1; !TAPIRegistry::GetString(folder, keys::TerminalIp(n)).empty(); ++n) {
    const std::string device = std::to_string(n);
    if (TDeviceBlock::GetTnaKey_URL(device, "0").empty())
      findings.push_back({device + "_tnakey_0_url",
                          "is not set: this terminal's punches without a work code (code 0) are not sent",
                          "qta-reg set " + folder + " " + device + "_tnakey_0_url sz io (or in, out, start, end)"});
  }
}

void CheckDeploymentFile(std::vector<Finding>& findings) {
  std::string path;
  try {
    path = deployment::FilePath();
  } catch (const std::exception&) {
    return;  // its absence is reported where it is needed
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  if ((info.st_mode & 077) != 0 || info.st_uid != 0)
    findings.push_back({path, "holds secrets and may be read or changed by others than root",
                        "chown root:root " + path + " && chmod 0600 " + path});
}

}  // namespace

std::vector<Finding> CheckSite(const std::string& folder) {
  std::vector<Finding> findings;
  try {
    CheckIdentityType(folder, findings);
    CheckEndpoints(folder, findings);
    CheckWorkCodeZero(folder, findings);
  } catch (const std::exception& e) {
    findings.push_back({folder, std::string("cannot be read: ") + e.what(), "run as root"});
  }
  CheckDeploymentFile(findings);
  return findings;
}

}  // namespace qta::check

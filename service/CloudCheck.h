#pragma once
// The peers part of "QTA_TALVORA check": the cloud service is sent one heartbeat as a run sends it, and every
// Factorial account is asked who it is; each failure is named by what it means for the site (unreachable, a
// credential refused, busy for now).

#include <string>
#include <vector>

#include "service/ConfigCheck.h"

namespace qta::check {

// One heartbeat to the cloud service of the deployment file, with the installation's user and password.
std::vector<Finding> ProbeCloud(const std::string& folder);

}  // namespace qta::check

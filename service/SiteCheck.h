#pragma once
// The part of "QTA_TALVORA check" that looks for what stops a whole site rather than one value: settings a run
// needs and nothing reports missing, a work code every terminal sends without a meaning, and a deployment file
// others may read.

#include <string>
#include <vector>

#include "service/ConfigCheck.h"

namespace qta::check {

std::vector<Finding> CheckSite(const std::string& folder);

}  // namespace qta::check

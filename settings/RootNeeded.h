// Whether this run of the settings program can do its work: it writes the settings hive and controls the
// service, which only root may do.
#pragma once

#include <optional>
#include <string>

namespace qta {

// The message for a run that is not root and cannot read the deployment file: what to do instead (nothing
// when the run can go on).
std::optional<std::string> RootNeededMessage();

}  // namespace qta

#pragma once
// The administrator's commands of QTA_TALVORA that read or mend the service's data: "status [--json]",
// "refused list [--since DATE] [--json]" and "refused requeue (--all | --since DATE | --id ID)".

#include <string>
#include <vector>

namespace qta {

// Whether args (without the program name) start with one of these commands.
bool IsAdminCommand(const std::vector<std::string>& args);

// Runs it; the application identity must be set. Exit status: the command's own, 2 for a wrong command line
// (said on standard error).
int RunAdminCommand(const std::vector<std::string>& args);

}  // namespace qta

#pragma once
// One terminal pass of the users run: set the terminal's clock, read its user list once, then walk every
// Factorial employee page from page 1 and bring each employee's user on the terminal up to date. Terminal 1 is
// the master: its enrolment data feeds the user cache; the other terminals receive the cache's data.

#include <string>

#include "service/EmployeeSyncRules.h"

namespace qta {
class TAppService;
class TDM_apiFACTORIAL;
class TdmDDBB;
class TFaceID;
}  // namespace qta

namespace qta::users {

// What every pass of one run shares.
struct RunContext {
  TAppService& host;
  TdmDDBB& store;
  TDM_apiFACTORIAL& factorial;
  TFaceID& terminal;
  SyncRules rules;
  int today = 0;        // local date of the run, yyyymmdd
  int activeCount = 0;  // active employees counted in the master's pass
};

// Visits terminal n. A failure that ends the run (terminal unreachable, a page that cannot be read or has no
// employee list) is raised; an employee that fails costs one "ERR: " line and the walk goes on.
void TerminalPass(RunContext& run, int n);

}  // namespace qta::users

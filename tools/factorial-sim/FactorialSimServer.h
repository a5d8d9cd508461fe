#pragma once
// The HTTP face of factorial-sim: Factorial's paths as the product calls them, and the /__sim/ control calls.

#include <httplib.h>

#include "FactorialSim.h"

namespace factorial_sim {

// The paths the deployment's settings name (packaging/factorial.tsv).
inline constexpr const char* EmployeesPath = "/api/2026-07-01/resources/employees/employees";
inline constexpr const char* LocationsPath = "/api/2026-07-01/resources/locations/locations";
inline constexpr const char* ShiftsPath = "/api/2026-07-01/resources/attendance/shifts/";

// What GET / and --help show.
const char* Usage();

void InstallRoutes(httplib::Server& server, FactorialSim& sim);

}  // namespace factorial_sim

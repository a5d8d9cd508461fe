#pragma once
// The company's locations as Factorial lists them, read through one account page by page. The synchronisation
// service leaves out the employees of the locations stored in "locations_not_selected_1"; the settings program
// offers these locations to tick or clear.

#include <string>
#include <vector>

#include "common/apiFACTORIAL.h"

namespace qta {

struct TFactorialLocation {
  std::string id;  // as the employees' "location_id" reads as text
  std::string name;
};

inline constexpr char FactorialLocationsPath[] = "/api/2026-07-01/resources/locations/locations";

// Every location, in Factorial's order. Reads "?limit=100&page=" + p from 1 while meta.has_next_page is true,
// and stops at the first empty page (or after 100 pages) whatever Factorial says; raises what the client raised, or
// when a reply has no "data" array.
std::vector<TFactorialLocation> GetLocations(TDM_apiFACTORIAL& factorial, int _account_num);

}  // namespace qta

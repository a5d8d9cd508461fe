#pragma once
// TDeviceBlock: the device row of the settings program. Its class functions read what a work code means on a
// terminal and need no row, so the service calls them as plain functions. Each lookup opens the settings
// folder, reads one value and closes it: a change made in the settings program counts from the next lookup.

#include <string>
#include <string_view>

namespace qta {

class TDeviceBlock {
 public:
  // device: the terminal number as decimal text ("1", "2", ...); code: the work code as decimal text.
  // The punch kind of the code ("io", "in", "out", "start", "end"); empty when the code has no use.
  static std::string GetTnaKey_URL(std::string_view device, std::string_view code);
  // For "start": the break configuration id as text; empty for the default break.
  static std::string GetTnaKey_ID(std::string_view device, std::string_view code);
  // The observation mark (0 none, 1 "Send Event Info", 2 "Send Device Name"); 0 when missing or not an integer.
  static int GetTnaKey_OBS(std::string_view device, std::string_view code);
};

}  // namespace qta

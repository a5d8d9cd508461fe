#include "cloud/CloudDateTime.h"

#include <cstdlib>

#include <fmt/format.h>

namespace qta::cloud {

std::string CloudDateTimeText(TDateTime value) {
  // Date and time are formatted apart so that the "T" between them is never taken for a pattern letter.
  std::string text = FormatDateTime("yyyy-mm-dd", value) + "T" + FormatDateTime("hh:nn:ss.zzz", value);
  const int offset = LocalUtcOffsetMinutes(value);
  if (offset == 0) return text + "Z";
  const int magnitude = std::abs(offset);
  return text + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

}  // namespace qta::cloud

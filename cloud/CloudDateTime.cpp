/*
 * Every text is put together by TextWithOffset from a wall time and an offset in minutes, positive
 * east of UTC. A caller with only a wall time has its offset looked up, while an instant gets both
 * from localtime_r, so they agree.
 */
#include "cloud/CloudDateTime.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "common/WallClock.h"

namespace qta::cloud {

namespace {

// Date and time are formatted apart so that the "T" between them is never taken for a pattern letter.
std::string TextWithOffset(TDateTime wall, int offset) {
  std::string text = FormatDateTime("yyyy-mm-dd", wall) + "T" + FormatDateTime("hh:nn:ss.zzz", wall);
  if (offset == 0) return text + "Z";
  const int magnitude = std::abs(offset);
  // The sign is written apart from the magnitude: -210 gives 210 / 60 = 3 and 210 % 60 = 30, hence
  // "-03:30".
  return text + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

}  // namespace

std::string CloudDateTimeText(TDateTime value) { return TextWithOffset(value, LocalUtcOffsetMinutes(value)); }

std::string CloudInstantText(int64_t seconds, int milliseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&t, &parts);
  // std::tm counts years from 1900 and months from 0.
  const TDateTime wall = EncodeDateTime(DateTimeParts{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                                      parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds});
  return TextWithOffset(wall, static_cast<int>(parts.tm_gmtoff / 60));
}

std::string CloudNowText() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return CloudInstantText(ms / 1000, static_cast<int>(ms % 1000));
}

std::string CloudNextBeatText(TDateTime wall) {
  // The instant has whole seconds only, so the milliseconds are taken from the wall time.
  return CloudInstantText(WallInstantNotBefore(wall, std::time(nullptr)), DecodeDateTime(wall).millisecond);
}

}  // namespace qta::cloud

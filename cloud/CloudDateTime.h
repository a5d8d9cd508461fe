#pragma once
// The date-time texts the cloud service takes: local time, ISO 8601 extended form with milliseconds and the
// local offset at that instant ("2024-03-05T14:30:00.000+01:00"), "Z" when the offset is zero.

#include <cstdint>
#include <string>

#include "common/DateTime.h"

namespace qta::cloud {

std::string CloudDateTimeText(TDateTime value);
// The same form for an instant (seconds since the epoch): the wall time and the offset localtime_r gives it.
std::string CloudInstantText(int64_t seconds, int milliseconds);
// Now, from the instant: right in the repeated autumn hour too.
std::string CloudNowText();
// A tick's next wall time as the instant it will fire (see WallInstantNotBefore), for announcing the next beat.
std::string CloudNextBeatText(TDateTime wall);

}  // namespace qta::cloud

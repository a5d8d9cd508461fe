#pragma once
// Wall times of the process's time zone (TZ) and the instants they stand for. An offset always belongs to an
// instant (localtime_r of that instant gives it), so a wall time is first made an instant with an explicit
// choice: where the clock shows it once, that instant; in the spring gap, where it never shows it, the offset
// from before the jump; in the repeated autumn hour, the first of its two passes (the offset from before the
// fold).

#include <cstdint>

#include "common/DateTime.h"

namespace qta {

// The UTC offset in minutes (east positive) the wall time carries under that choice.
int WallUtcOffsetMinutes(TDateTime wall);

// The instant, in seconds since the epoch, at which a tick due at the wall time fires, seen at notBefore: the
// first pass of a repeated wall time that is not before notBefore (else its last pass); in the spring gap, where
// the offset from before the jump puts it.
int64_t WallInstantNotBefore(TDateTime wall, int64_t notBefore);

}  // namespace qta

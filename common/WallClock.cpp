#include "common/WallClock.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace qta {
namespace {

constexpr int64_t Day = 86400;

// The wall time's fields counted as if they were UTC: the instant plus its offset.
int64_t WallSeconds(TDateTime wall) {
  std::tm parts = UnnormalisedTm(wall);
  return static_cast<int64_t>(timegm(&parts));
}

int64_t OffsetAt(int64_t instant) {
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts.tm_gmtoff;
}

struct Passes {
  int64_t offsetBefore;           // the offset a day earlier: the one before any jump or fold of this day
  std::vector<int64_t> instants;  // the instants the clock shows the wall time, earliest first (none in a gap)
};

// Zones change their offset at most once within a day, so the offsets a day before and a day after are the
// only ones the wall time can carry.
Passes PassesOf(int64_t wallSeconds) {
  Passes passes{OffsetAt(wallSeconds - Day), {}};
  const int64_t offsetAfter = OffsetAt(wallSeconds + Day);
  for (int64_t offset : {passes.offsetBefore, offsetAfter}) {
    const int64_t instant = wallSeconds - offset;
    if (OffsetAt(instant) == offset && (passes.instants.empty() || passes.instants.back() != instant))
      passes.instants.push_back(instant);
  }
  if (passes.instants.size() == 2 && passes.instants[0] > passes.instants[1])
    std::swap(passes.instants[0], passes.instants[1]);
  return passes;
}

}  // namespace

int WallUtcOffsetMinutes(TDateTime wall) {
  const int64_t seconds = WallSeconds(wall);
  const Passes passes = PassesOf(seconds);
  const int64_t offset = passes.instants.empty() ? passes.offsetBefore : seconds - passes.instants.front();
  return static_cast<int>(offset / 60);
}

int64_t WallInstantNotBefore(TDateTime wall, int64_t notBefore) {
  const int64_t seconds = WallSeconds(wall);
  const Passes passes = PassesOf(seconds);
  if (passes.instants.empty()) return seconds - passes.offsetBefore;
  for (int64_t instant : passes.instants)
    if (instant >= notBefore) return instant;
  return passes.instants.back();
}

}  // namespace qta

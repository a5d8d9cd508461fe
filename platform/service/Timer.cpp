#include "platform/service/Timer.h"

#include <algorithm>
#include <vector>

namespace qta::svc {
namespace {

using Clock = std::chrono::steady_clock;

// The timers of this thread, in creation order.
std::vector<TTimer*>& ThreadTimers() {
  thread_local std::vector<TTimer*> timers;
  return timers;
}

}  // namespace

TTimer::TTimer() { ThreadTimers().push_back(this); }

TTimer::~TTimer() {
  auto& timers = ThreadTimers();
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TTimer::Restart() { due_ = Clock::now() + std::chrono::milliseconds(interval_); }

void TTimer::SetEnabled(bool enabled) {
  if (enabled && !enabled_) Restart();
  enabled_ = enabled;
}

void TTimer::SetInterval(uint32_t milliseconds) {
  interval_ = milliseconds;
  if (enabled_) Restart();
}

std::optional<Clock::time_point> TTimer::NextDue() {
  std::optional<Clock::time_point> next;
  for (TTimer* timer : ThreadTimers())
    if (timer->enabled_ && timer->OnTimer && (!next || timer->due_ < *next)) next = timer->due_;
  return next;
}

int TTimer::DispatchDue() {
  // A handler may create or destroy timers: work on a snapshot and skip the ones that went meanwhile.
  const std::vector<TTimer*> snapshot = ThreadTimers();
  int fired = 0;
  for (TTimer* timer : snapshot) {
    const auto& live = ThreadTimers();
    if (std::find(live.begin(), live.end(), timer) == live.end()) continue;
    if (!timer->enabled_ || !timer->OnTimer || timer->due_ > Clock::now()) continue;
    timer->Restart();
    ++fired;
    timer->OnTimer(*timer);
  }
  return fired;
}

}  // namespace qta::svc

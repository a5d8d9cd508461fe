#pragma once
// Message-driven timers: a timer belongs to the thread that created it and fires only when that thread's
// request loop dispatches it (TService::ProcessRequests), so a timer event never runs beside other work of the
// thread. The countdown restarts whenever the timer is enabled or its interval changes; a timer that fell
// behind fires once, not once per missed interval.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace qta::svc {

class TTimer {
 public:
  TTimer();
  virtual ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const { return interval_; }  // milliseconds
  void SetInterval(uint32_t milliseconds);
  int Tag = 0;
  std::function<void(TTimer& sender)> OnTimer;

  // The earliest due time of the calling thread's enabled timers, if any.
  static std::optional<std::chrono::steady_clock::time_point> NextDue();
  // Fires every timer of the calling thread that is due now; returns how many fired.
  static int DispatchDue();

 private:
  void Restart();
  bool enabled_ = false;
  uint32_t interval_ = 1000;
  std::chrono::steady_clock::time_point due_{};
};

}  // namespace qta::svc

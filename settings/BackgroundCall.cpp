/*
 * Runs one piece of work on a thread of its own and its follow-up on the object's thread. The
 * work's result is parked in then_ before Ended is emitted, and the queued TakeEnd fetches it
 * there.
 */
#include "settings/BackgroundCall.h"

namespace qta {

TBackgroundCall::TBackgroundCall(QObject* parent) : QObject(parent) {
  connect(this, &TBackgroundCall::Ended, this, &TBackgroundCall::TakeEnd, Qt::QueuedConnection);
}

TBackgroundCall::~TBackgroundCall() {
  if (thread_.joinable()) thread_.join();
}

bool TBackgroundCall::Start(TWork work) {
  if (running_) return false;
  if (thread_.joinable()) thread_.join();  // the previous work has ended: its end was taken
  running_ = true;
  thread_ = std::thread([this, work = std::move(work)] {
    std::function<void()> then = work();
    {
      const std::lock_guard lock(mutex_);
      then_ = std::move(then);
    }
    emit Ended();
  });
  return true;
}

void TBackgroundCall::TakeEnd() {
  std::function<void()> then;
  {
    const std::lock_guard lock(mutex_);
    then = std::move(then_);
    then_ = nullptr;
  }
  // Cleared before the follow-up runs, so that the follow-up may itself call Start.
  running_ = false;
  if (then) then();
}

}  // namespace qta

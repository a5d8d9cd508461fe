#pragma once
// TBackgroundCall: one piece of slow work at a time on a thread of its own, off the window's thread, and what
// follows it back on the window's thread. The work hands back what is to run there; it crosses under a lock of
// the program's own, so that ThreadSanitizer sees the hand-over (Qt's queues are not instrumented), and the
// queued signal carries nothing. Destroying the call waits for the work under way.

#include <functional>
#include <mutex>
#include <thread>

#include <QObject>

namespace qta {

class TBackgroundCall : public QObject {
  Q_OBJECT

 public:
  // Runs on the call's thread and catches what it raises; what it returns runs afterwards on the window's thread.
  using TWork = std::function<std::function<void()>()>;

  explicit TBackgroundCall(QObject* parent = nullptr);
  ~TBackgroundCall() override;
  TBackgroundCall(const TBackgroundCall&) = delete;
  TBackgroundCall& operator=(const TBackgroundCall&) = delete;

  // Starts work; false (nothing started) while another runs.
  bool Start(TWork work);
  bool Running() const { return running_; }

 signals:
  // From the call's thread: its end is there to be taken.
  void Ended();

 private:
  void TakeEnd();

  std::thread thread_;
  std::mutex mutex_;
  std::function<void()> then_;  // written by the call's thread, under mutex_
  bool running_ = false;        // the window's thread only
};

}  // namespace qta

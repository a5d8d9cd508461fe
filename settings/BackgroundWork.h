#pragma once
// TBackgroundWork: runs network and service-control calls on one worker thread, one call at a time (the
// clients it serves must not be called concurrently), and hands each call's end back to the user-interface
// thread, so that the window never freezes while a peer answers.

#include <functional>
#include <string>

#include <QObject>
#include <QThreadPool>

namespace qta {

class TBackgroundWork : public QObject {
  Q_OBJECT

 public:
  explicit TBackgroundWork(QObject* parent = nullptr);
  ~TBackgroundWork() override;

  // work runs on the worker thread; done runs afterwards on this object's thread with the message of what work
  // raised ("" when it succeeded). done is dropped when this object goes first.
  void Run(std::function<void()> work, std::function<void(const std::string& error)> done);
  // Calls still queued or running.
  int Pending() const { return pending_; }
  // Blocks until the worker is idle (closing the window); done handlers still run through the event loop.
  void WaitForIdle();

 signals:
  // Emitted after a done handler ran and nothing else is pending.
  void Idle();

 private:
  QThreadPool pool_;
  int pending_ = 0;
};

}  // namespace qta

/*
 * Queues work in a one-thread pool and follows each piece with a future watcher, whose finished
 * signal carries the error text to done on this object's thread.
 */
#include "settings/BackgroundWork.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace qta {

TBackgroundWork::TBackgroundWork(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

TBackgroundWork::~TBackgroundWork() { pool_.waitForDone(); }

void TBackgroundWork::Run(std::function<void()> work, std::function<void(const std::string& error)> done) {
  auto* watcher = new QFutureWatcher<std::string>(this);
  ++pending_;
  connect(watcher, &QFutureWatcher<std::string>::finished, this, [this, watcher, done = std::move(done)] {
    const std::string error = watcher->result();
    watcher->deleteLater();
    // Lowered before done runs: if done calls Run again, pending_ is back at 1 and Idle waits for
    // that call.
    --pending_;
    if (done) done(error);
    if (pending_ == 0) emit Idle();
  });
  watcher->setFuture(QtConcurrent::run(&pool_, [work = std::move(work)]() -> std::string {
    try {
      work();
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }));
}

void TBackgroundWork::WaitForIdle() { pool_.waitForDone(); }

}  // namespace qta

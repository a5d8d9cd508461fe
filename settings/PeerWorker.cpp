#include "settings/PeerWorker.h"

#include <QDeadlineTimer>

#include "common/HttpClient.h"

namespace qta {

TPeerHost::~TPeerHost() = default;

void TPeerHost::Perform(quint64 id, std::shared_ptr<TPeerWork> work) {
  std::string error;
  if (abort_.load()) {
    error = "cancelled";
  } else {
    const http::AbortScope abortable(abort_);
    try {
      if (!clients_) clients_ = std::make_unique<TPeerClients>();
      (*work)(*clients_);
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "error";  // "" would read as success
    }
  }
  work.reset();  // what the work captured goes here, on this thread
  emit Performed(id, QString::fromStdString(error));
}

TPeerWorker::TPeerWorker(QObject* parent) : QObject(parent), thread_(new QThread), host_(new TPeerHost(abort_)) {
  qRegisterMetaType<std::shared_ptr<qta::TPeerWork>>();
  thread_->setObjectName("peers");
  host_->moveToThread(thread_);
  // The host, and with it the clients, go on the worker's thread once its loop has ended.
  connect(thread_, &QThread::finished, host_, &QObject::deleteLater);
  connect(this, &TPeerWorker::Requested, host_, &TPeerHost::Perform, Qt::QueuedConnection);
  connect(host_, &TPeerHost::Performed, this, &TPeerWorker::Finished, Qt::QueuedConnection);
  thread_->start();
}

TPeerWorker::~TPeerWorker() {
  if (Shutdown()) delete thread_;
  // Otherwise the thread is stuck in a call that cannot be aborted; it ends with the process.
}

void TPeerWorker::Run(QObject* receiver, TPeerWork work, TDone done) {
  if (shutDown_) return;
  const quint64 id = ++next_;
  const bool wasIdle = pending_.empty();
  pending_.emplace(id, TPending{receiver, std::move(done)});
  if (wasIdle) emit BusyChanged(true);
  emit Requested(id, std::make_shared<TPeerWork>(std::move(work)));
}

void TPeerWorker::Finished(quint64 id, const QString& error) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  TPending ended = std::move(found->second);
  pending_.erase(found);
  if (ended.done && !ended.receiver.isNull()) ended.done(error.toStdString());
  if (pending_.empty() && !shutDown_) {
    emit BusyChanged(false);
    emit Idle();
  }
}

bool TPeerWorker::Shutdown(std::chrono::milliseconds wait) {
  if (!shutDown_) {
    shutDown_ = true;
    abort_.store(true);
    pending_.clear();  // no answer is shown any more
    thread_->quit();
  }
  return thread_->wait(QDeadlineTimer(wait.count()));
}

}  // namespace qta

#include "settings/PeerWorker.h"

#include <QDeadlineTimer>

#include "common/HttpClient.h"

namespace qta {

TPeerHost::~TPeerHost() = default;

void TPeerHost::PerformNext() {
  std::optional<TPeerChannel::TRequest> request = channel_->requests.Take();
  if (!request) return;
  std::string error;
  if (channel_->abort.load()) {
    error = "cancelled";
  } else {
    const http::AbortScope abortable(channel_->abort);
    try {
      if (!clients_) clients_ = std::make_unique<TPeerClients>();
      request->work(*clients_);
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "error";  // "" would read as success
    }
  }
  const quint64 id = request->id;
  request.reset();  // what the work captured goes here, on this thread
  channel_->answers.Put({id, std::move(error)});
  emit Performed();
}

TPeerWorker::TPeerWorker(QObject* parent)
    : QObject(parent),
      channel_(std::make_shared<TPeerChannel>()),
      thread_(new QThread),
      host_(new TPeerHost(channel_)) {
  thread_->setObjectName("peers");
  host_->moveToThread(thread_);
  // The clients go on the worker's thread once its loop has ended; the host itself is deleted here, after the
  // thread (see ~TPeerWorker).
  connect(
      thread_, &QThread::finished, host_,
      [host = host_, channel = channel_] {
        host->ReleaseClients();
        channel->MarkEnded();
      },
      Qt::DirectConnection);
  // One signal per item: each slot takes one item, in the order sent.
  connect(this, &TPeerWorker::Requested, host_, &TPeerHost::PerformNext, Qt::QueuedConnection);
  connect(host_, &TPeerHost::Performed, this, &TPeerWorker::TakeAnswer, Qt::QueuedConnection);
  thread_->start();
}

TPeerWorker::~TPeerWorker() {
  if (Shutdown() && channel_->Ended()) {
    delete host_;
    delete thread_;
  }
  // Otherwise the thread is stuck in a call that cannot be aborted; it ends with the process.
}

void TPeerWorker::Run(QObject* receiver, TPeerWork work, TDone done) {
  if (shutDown_) return;
  const quint64 id = ++next_;
  const bool wasIdle = pending_.empty();
  pending_.emplace(id, TPending{receiver, std::move(done)});
  if (wasIdle) emit BusyChanged(true);
  channel_->requests.Put({id, std::move(work)});
  emit Requested();
}

void TPeerWorker::TakeAnswer() {
  std::optional<TPeerChannel::TAnswer> answer = channel_->answers.Take();
  if (!answer) return;
  auto found = pending_.find(answer->id);
  if (found == pending_.end()) return;
  TPending ended = std::move(found->second);
  pending_.erase(found);
  if (ended.done && !ended.receiver.isNull()) ended.done(answer->error);
  if (pending_.empty() && !shutDown_) {
    emit BusyChanged(false);
    emit Idle();
  }
}

bool TPeerWorker::Shutdown(std::chrono::milliseconds wait) {
  if (!shutDown_) {
    shutDown_ = true;
    channel_->abort.store(true);
    pending_.clear();  // no answer is shown any more
    thread_->quit();
  }
  return thread_->wait(QDeadlineTimer(wait.count()));
}

}  // namespace qta

/*
 * Passes one request and one answer between the caller's thread and a worker loop, each through a
 * slot guarded by mutex_; busy_ stays set from Read until Take collects the answer, so neither
 * slot is overwritten.
 */
#include "settings/LogReader.h"

namespace qta {

TLogReader::TLogReader(QObject* parent) : QObject(parent), thread_([this] { Loop(); }) {}

TLogReader::~TLogReader() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TLogReader::Read(std::shared_ptr<logs::LogDay> files) {
  if (busy_) return;
  busy_ = true;
  {
    const std::lock_guard lock(mutex_);
    request_ = std::move(files);
  }
  wake_.notify_one();
}

std::optional<TLogReader::TAnswer> TLogReader::Take() {
  const std::lock_guard lock(mutex_);
  std::optional<TAnswer> answer = std::move(answer_);
  answer_.reset();
  if (answer) busy_ = false;
  return answer;
}

void TLogReader::Loop() {
  for (;;) {
    std::shared_ptr<logs::LogDay> files;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping, so a request or stop set before the wait begins
      // is not missed.
      wake_.wait(lock, [this] { return stop_ || request_; });
      if (stop_) return;
      files = std::move(request_);
      request_.reset();
    }
    TAnswer answer{files, {}};
    try {
      answer.read = files->ReadNew();
    } catch (const std::exception&) {
      answer.failed = true;  // the next poll tries again
    }
    {
      const std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
    }
    // Emitted with the lock released: a directly connected slot that calls Take would lock mutex_
    // again.
    emit Finished();
  }
}

}  // namespace qta

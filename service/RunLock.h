#pragma once
// TRunLock: one run of a task at a time on one store, across processes (the service's own tick and an
// administrator's "run"). The lock is an flock on a file beside the store, so the kernel releases it when its
// holder ends in any way, a kill -9 included; the file itself is never removed, since a waiter holds it open.

#include <chrono>
#include <optional>
#include <string>

namespace qta {

class TRunLock {
 public:
  // Takes the lock of the file at path (created 0600 when missing), waiting up to wait for its holder to let it
  // go; nothing when it is still held then. Raises when the file cannot be opened.
  static std::optional<TRunLock> Acquire(const std::string& path, std::chrono::milliseconds wait);
  // The process id the holder of the lock at path wrote into it ("" when none could be read).
  static std::string Holder(const std::string& path);

  TRunLock(TRunLock&& other) noexcept;
  TRunLock& operator=(TRunLock&&) = delete;
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;
  ~TRunLock();

 private:
  explicit TRunLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qta

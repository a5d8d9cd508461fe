/*
 * Keeps runs apart with an exclusive flock on a file, held as long as the TRunLock that owns the
 * descriptor. Holder reads the pid text without taking the lock.
 */
#include "service/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace qta {

namespace {

constexpr std::chrono::milliseconds PollEvery{50};

}  // namespace

std::optional<TRunLock> TRunLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
  // No O_TRUNC, so a waiting process leaves the holder's pid readable.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the run lock " + path + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // flock has no time-out of its own: a bounded wait polls.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      throw std::runtime_error("cannot lock the run lock " + path + ": " + std::strerror(error));
    }
    // Checked after a failed try, so a wait of 0 still tries once; 120 ms tries at about 0, 50,
    // 100 and 150.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(PollEvery);
  }
  // Only for the message of whoever waits next.
  const std::string pid = std::to_string(::getpid());
  // Truncated first, because "812" written over "40213" would read "81213".
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
  }
  return TRunLock(fd);
}

std::string TRunLock::Holder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[32];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The source gets -1 so that its destructor doesn't close the descriptor and release the lock
// early.
TRunLock::TRunLock(TRunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TRunLock::~TRunLock() {
  // Closing the only descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qta

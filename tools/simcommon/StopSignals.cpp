#include "StopSignals.h"

#include <csignal>
#include <thread>

#include <pthread.h>

namespace simcommon {
namespace {

sigset_t StopSignalSet() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t signals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void ServeUntilStopSignal(const std::function<void()>& serve, const std::function<void()>& stop) {
  std::thread waiter([&stop] {
    const sigset_t signals = StopSignalSet();
    int received = 0;
    sigwait(&signals, &received);
    stop();
  });
  serve();
  // serve also ends without a signal (the socket failed): wake the waiting thread so it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread): its sigwait takes it
  waiter.join();
}

}  // namespace simcommon

#pragma once
// Stopping a simulator on SIGTERM or SIGINT: the signals go to one waiting thread, so the server is stopped the
// ordinary way and not from inside a signal handler.

#include <functional>

namespace simcommon {

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts afterwards; call it first,
// before any server thread exists.
void BlockStopSignals();

// Runs serve until it returns; a SIGTERM or SIGINT meanwhile calls stop, which must make serve return.
void ServeUntilStopSignal(const std::function<void()>& serve, const std::function<void()>& stop);

}  // namespace simcommon

#pragma once
// Listening sockets of the simulators: a port another process already listens on is refused, and the error
// line says why a port could not be taken.

#include <string>

namespace simcommon {

// Socket options for every simulator's listening socket: the address may be taken again right after a restart
// (SO_REUSEADDR) but never shared with a running process (no SO_REUSEPORT), so a second simulator on the same
// port fails instead of silently splitting the connections with the first.
void ExclusivePortOptions(int fd);

// "cannot listen on HOST:PORT: REASON", the reason found by binding the address once more (for instance
// "the port is already in use").
std::string ListenFailure(const std::string& host, int port);

}  // namespace simcommon

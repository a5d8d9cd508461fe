/*
 * Diagnoses a failed listen by replaying resolve, socket and bind on a throwaway descriptor,
 * stopping at the first step that fails.
 */
#include "ListenPort.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace simcommon {

void ExclusivePortOptions(int fd) {
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string ListenFailure(const std::string& host, int port) {
  const std::string prefix = "cannot listen on " + host + ":" + std::to_string(port) + ": ";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // Resolver errors have their own codes, hence gai_strerror; on failure there is no list to free.
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return prefix + gai_strerror(rc);
  // Stays as the answer when this retry succeeds, for example because the port was freed
  // meanwhile.
  std::string reason = "the address cannot be bound";
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    ExclusivePortOptions(fd);
    // errno is read here, before close can overwrite it.
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0)
      reason = errno == EADDRINUSE ? "the port is already in use" : std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  return prefix + reason;
}

}  // namespace simcommon

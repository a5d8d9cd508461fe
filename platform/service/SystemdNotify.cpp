/*
 * Sends one datagram from a socket opened and closed within the call, and turns a missing or
 * unusable $NOTIFY_SOCKET and a failed send into false rather than an exception.
 */
#include "platform/service/SystemdNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qta::svc {

bool NotifySystemd(std::string_view state) {
  const char* socketName = std::getenv("NOTIFY_SOCKET");
  if (!socketName || !*socketName) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(socketName);
  // "/path" or "@abstract"; a name too long for the address is not systemd's.
  if ((socketName[0] != '/' && socketName[0] != '@') || length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketName, length);
  if (socketName[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length leaves out any terminator, because in an abstract name every counted byte, zeros
  // included, belongs to the name: "@abc" counts 4 bytes of sun_path.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent =
      ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace qta::svc

/*
 * Carries one control code and one reply over a Unix stream socket, then closes the connection.
 * The client sends four bytes; the service checks who is calling, reads the code, runs the handler
 * it was given and sends back a whole ControlReply. Both ends exchange raw memory, so the two
 * programs must agree on the layout of these types. Where systemd manages the services, the client
 * hands the request to it and does not connect here.
 */
#include "platform/service/ControlChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/service/ServiceControl.h"
#include "platform/service/SystemdControl.h"
#include "platform/service/SystemdUnit.h"

namespace qta::svc {
namespace {

constexpr int ReplyTimeoutMs = 30000;  // a control request may wait behind a running task body
// ServeOne blocks the thread that calls it, so a client that connects and stays silent has to be
// dropped soon.
constexpr int RequestTimeoutMs = 2000;

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit as well: with Linux's 108-byte sun_path the longest path
  // accepted is 107 bytes.
  if (path.size() >= sizeof address.sun_path) throw ScmError(ERROR_INVALID_PARAMETER, "socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, timeoutMs);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Reads exactly size bytes, each wait bounded by the time-out.
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitReadable(fd, timeoutMs)) return false;
    const ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL turns a peer that has gone into a false return; a plain send would raise SIGPIPE,
// which ends the process by default. A partial send counts as failure.
bool WriteAll(int fd, const void* data, size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

struct Fd {
  int value;
  ~Fd() {
    if (value >= 0) ::close(value);
  }
};

}  // namespace

ControlServer::ControlServer(const std::string& serviceName) : path_(SocketPath(serviceName)) {
  ::mkdir(RunDir().c_str(), 0755);
  const sockaddr_un address = Address(path_);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw ScmError(ERROR_SERVICE_NO_THREAD, std::strerror(errno));
  ::unlink(path_.c_str());
  // The mask applies while bind creates the socket file, so there is no moment at which group or
  // others could connect.
  const mode_t old = ::umask(0077);
  const int bound = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(old);
  if (bound != 0 || ::listen(fd_, 16) != 0) {
    // Copied before close can change errno. The close is done by hand because a constructor that
    // throws never reaches its destructor.
    const std::string reason = std::strerror(errno);
    ::close(fd_);
    throw ScmError(ERROR_ACCESS_DENIED, path_ + ": " + reason);
  }
}

ControlServer::~ControlServer() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

void ControlServer::ServeOne(const std::function<ControlReply(uint32_t code)>& serve) {
  Fd client{::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)};
  if (client.value < 0) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client.value, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != 0 && peer.uid != ::getuid())) {
    ControlReply refused;
    refused.result = ERROR_ACCESS_DENIED;
    WriteAll(client.value, &refused, sizeof refused);
    return;
  }
  uint32_t code = 0;
  if (!ReadAll(client.value, &code, sizeof code, RequestTimeoutMs)) return;
  const ControlReply reply = serve(code);
  WriteAll(client.value, &reply, sizeof reply);
}

ServiceStatus ControlService(std::string_view name, uint32_t control) {
  if (SystemdManages()) return systemd::Control(name, control);
  if (QueryServiceStatus(name).currentState == SERVICE_STOPPED) throw ScmError(ERROR_SERVICE_NOT_ACTIVE);
  const sockaddr_un address = Address(SocketPath(name));
  Fd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (fd.value < 0) throw ScmError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, std::strerror(errno));
  if (::connect(fd.value, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw ScmError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);  // started but not listening yet, or gone meanwhile
  if (!WriteAll(fd.value, &control, sizeof control)) throw ScmError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  ControlReply reply;
  // A connection closed before the full reply arrived is reported as a time-out too.
  if (!ReadAll(fd.value, &reply, sizeof reply, ReplyTimeoutMs)) throw ScmError(ERROR_SERVICE_REQUEST_TIMEOUT);
  if (reply.result != 0) throw ScmError(reply.result);
  return reply.status;
}

}  // namespace qta::svc

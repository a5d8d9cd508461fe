/*
 * Carries text commands to a terminal over one TCP socket, as frames of a length and a text.
 * FaceId_Start resolves and connects, and the handle it returns is a Connection that the execute
 * calls cast back and FaceId_Close deletes. Both execute calls go through ExchangeUtf8, which
 * converts between UTF-8 and the code page, and Exchange, which moves one frame each way under a
 * single deadline. They differ in who owns the reply's buffer. Nothing here locks a Connection, so
 * calls on one handle must not overlap.
 */
#include "platform/faceid/FaceId.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/shell/CodePage.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  // The socket stays non-blocking for its whole life, so each send and receive tries first and
  // polls only when it would block.
  int fd = -1;
  // Set by a failed exchange and not reset; only a new FaceId_Start gives a usable connection
  // again.
  bool broken = false;
  std::u16string reply;
};

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because a negative timeout makes poll wait without limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, RemainingMs(deadline));
    // Also true for an error or hang-up: it means the next socket call will not block, not that it
    // will succeed.
    if (rc > 0) return true;
    if (rc == 0) return false;
    // A signal restarts the wait with the time still left, so signals cannot stretch the deadline.
    if (errno != EINTR) return false;
  }
}

// Non-blocking connect bounded by the deadline.
int ConnectOne(const addrinfo* ai, Clock::time_point deadline) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS && WaitReady(fd, POLLOUT, deadline)) {
    int err = 0;
    socklen_t len = sizeof err;
    // Writable only says that the attempt has ended; SO_ERROR tells whether it connected.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
  }
  close(fd);
  return -1;
}

bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default end
    // the process.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ReceiveAll(int fd, char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t n = recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // the peer closed mid-frame, or the socket failed
    }
  }
  return true;
}

// Sends the request and receives the reply's bytes into room(length), which gives a buffer of that many bytes;
// the reply's view is set.
template <typename Room>
bool Exchange(Connection& c, const std::string& request, Room room, std::string_view& response) {
  if (request.size() > FaceIdMaxFrameBytes) return false;
  // One deadline covers the request, the length and the body, so a peer that trickles bytes cannot
  // extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(FaceIdReplyTimeoutSeconds);
  // A 5-byte request is prefixed with 00 00 00 05; the variable is reused for the reply's length.
  uint32_t length = htonl(static_cast<uint32_t>(request.size()));
  std::string frame(reinterpret_cast<const char*>(&length), 4);
  frame += request;
  if (!SendAll(c.fd, frame.data(), frame.size(), deadline)) return false;
  if (!ReceiveAll(c.fd, reinterpret_cast<char*>(&length), 4, deadline)) return false;
  length = ntohl(length);
  // Checked before room is called, so a bad length cannot trigger a huge allocation.
  if (length > FaceIdMaxFrameBytes) return false;
  char* buffer = room(length);
  if (buffer == nullptr || !ReceiveAll(c.fd, buffer, length, deadline)) return false;
  response = std::string_view(buffer, length);
  return true;
}

// One exchange of UTF-8 texts; false on any failure (a failed exchange breaks the connection). The reply is
// received into room(length) and, unless it is plain ASCII, converted into a second room(length).
template <typename Room>
bool ExchangeUtf8(Connection& c, std::string_view command, Room room, std::string_view& reply, int codePage) {
  // After a failed exchange the stream position is unknown: a late reply would answer the next command.
  if (c.broken) return false;
  std::string request;
  try {
    request = qta::cp::FromUtf8(command, codePage);
  } catch (const std::exception&) {
    return false;  // nothing was sent: the connection stays usable
  }
  std::string_view received;
  if (!Exchange(c, request, room, received)) {
    c.broken = true;
    return false;
  }
  // An empty frame was read whole, so this call fails but the stream is still in step and the
  // connection is not marked broken.
  if (received.empty()) return false;
  // Every byte is looked at, without a branch each, so that the compiler checks many at once: most replies are
  // long runs of Base64 templates.
  unsigned char high = 0;
  for (const char b : received) high |= static_cast<unsigned char>(b);
  if (high < 0x80) {
    reply = received;
    return true;
  }
  std::string converted;
  try {
    converted = qta::cp::ToUtf8(received, codePage);
  } catch (const std::exception&) {
    return false;
  }
  // This second call may free the buffer that received points into, which is why the conversion
  // went to its own string first.
  char* buffer = converted.empty() ? nullptr : room(converted.size());
  if (buffer == nullptr) return false;
  std::copy(converted.begin(), converted.end(), buffer);
  reply = std::string_view(buffer, converted.size());
  return true;
}

}  // namespace

extern "C" {

FaceIdHandle FaceId_Start(const char16_t* ip, int port, int timeoutSeconds) {
  if (ip == nullptr || port <= 0 || port > 65535) return nullptr;
  std::string host;
  try {
    host = qta::cp::Utf16ToUtf8(std::u16string_view(ip, qta::cp::Utf16Length(ip)));
  } catch (const std::exception&) {
    return nullptr;
  }
  if (host.empty()) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 1);
  int fd = -1;
  // Addresses are tried in the resolver's order under one shared deadline: time spent on the first
  // is lost to the next.
  for (const addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai, deadline);
  freeaddrinfo(found);
  if (fd < 0) return nullptr;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto* c = new Connection;
  c->fd = fd;
  return c;
}

int FaceId_SetSecretKey(FaceIdHandle handle, const char16_t* key) {
  if (handle == nullptr) return 1;
  return (key == nullptr || key[0] == u'\0') ? 0 : 1;
}

int FaceId_Execute(FaceIdHandle handle, const char16_t* command, char16_t** reply, int codePage) {
  if (handle == nullptr || command == nullptr || reply == nullptr) return 0;
  auto& c = *static_cast<Connection*>(handle);
  *reply = nullptr;
  // From here the pointer given out by the previous call is no longer valid, even if this call
  // fails.
  c.reply.clear();
  std::string bytes;
  std::string_view text;
  auto room = [&bytes](size_t length) {
    // Swapping in a new string releases the earlier buffer instead of copying its contents into a
    // larger one.
    std::string(length, '\0').swap(bytes);
    return bytes.data();
  };
  try {
    if (!ExchangeUtf8(c, qta::cp::Utf16ToUtf8(std::u16string_view(command, qta::cp::Utf16Length(command))), room, text,
                      codePage))
      return 0;
    // The text still points into the local buffer; the UTF-16 copy kept in the connection is what
    // outlives this call.
    c.reply = qta::cp::Utf8ToUtf16(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (c.reply.empty()) return 0;
  *reply = c.reply.data();
  return static_cast<int>(c.reply.size());
}

int FaceId_ExecuteUtf8(FaceIdHandle handle, const char* command, FaceIdRoom room, void* context, int codePage) {
  if (handle == nullptr || command == nullptr || room == nullptr) return 0;
  auto& c = *static_cast<Connection*>(handle);
  std::string_view text;
  // In code page 936, a reply of one two-byte Chinese character asks for 2 bytes, then for 3 to
  // hold its UTF-8 form.
  if (!ExchangeUtf8(
          c, command, [room, context](size_t length) { return room(context, length); }, text, codePage))
    return 0;
  return static_cast<int>(text.size());
}

void FaceId_Close(FaceIdHandle handle) {
  if (handle == nullptr) return;
  auto* c = static_cast<Connection*>(handle);
  if (c->fd >= 0) close(c->fd);
  delete c;
}
}

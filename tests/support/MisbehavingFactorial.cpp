/*
 * Relays HTTP requests from a client to the simulator on a loopback port and spoils the answer to
 * one chosen attendance call. One thread accepts connections and gives each its own thread, which
 * reads a request, forwards it, reads the simulator's reply and only then decides what the client
 * gets. These threads share the list of requests and the attendance counter under one mutex. A
 * stop flag, checked between polls of 100 ms, ends the waiting.
 */
#include "tests/support/MisbehavingFactorial.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace qta::test {
namespace {

// One HTTP message read from a socket: its head (up to the blank line) and its body by Content-Length.
struct Message {
  std::string head, body;
};

bool SendAll(int fd, std::string_view data) {
  // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
  // closed peer into a false return instead of a SIGPIPE that would end the test process.
  while (!data.empty()) {
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

size_t ContentLength(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Header names are case-insensitive, hence the lowercase copy, and the leading line break keeps
  // the match at the start of a header line. The pattern is 17 characters long, so the number is
  // read from just after the colon. Without the header the body counts as empty.
  const auto at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

// Reads one message; nothing when the peer closed or the stop came first. buffer keeps what came beyond it.
std::optional<Message> ReadMessage(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
  auto fill = [&]() {
    pollfd poller{fd, POLLIN, 0};
    while (!stopping) {
      if (poll(&poller, 1, 100) > 0) {
        char chunk[16384];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(got));
        return true;
      }
    }
    return false;
  };
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return std::nullopt;
  Message message{buffer.substr(0, end + 4), {}};
  const size_t length = ContentLength(message.head);
  // With a head of 100 bytes, blank line included, end is 96; a Content-Length of 20 then keeps
  // this loop reading until the buffer holds 120 bytes.
  while (buffer.size() < end + 4 + length)
    if (!fill()) return std::nullopt;
  message.body = buffer.substr(end + 4, length);
  buffer.erase(0, end + 4 + length);
  return message;
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot reach the simulator behind the misbehaving peer");
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

std::string OversizeReply(const MisbehavingFactorial::Misbehaviour& m) {
  const std::string status = "HTTP/1.1 " + std::to_string(m.status) + " Misbehaving\r\nContent-Type: text/plain\r\n";
  if (!m.chunked)
    return status + "Content-Length: " + std::to_string(m.bodyBytes) + "\r\n\r\n" + std::string(m.bodyBytes, 'x');
  std::string reply = status + "Transfer-Encoding: chunked\r\n\r\n";
  constexpr size_t Chunk = 65536;
  for (size_t left = m.bodyBytes; left > 0;) {
    // A body of 70000 bytes goes out as chunks of 65536 and 4464 bytes, with the hexadecimal size
    // lines "10000" and "1170". The zero-length chunk after the loop ends the body.
    const size_t part = std::min(left, Chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part);
    reply += size + std::string(part, 'x') + "\r\n";
    left -= part;
  }
  return reply + "0\r\n\r\n";
}

}  // namespace

// acceptor_ is the last member declared, so the listener, the flag and the mutex exist before its
// thread starts to use them. Declared earlier, it could run on members not yet constructed.
MisbehavingFactorial::MisbehavingFactorial(int upstreamPort, Misbehaviour misbehaviour)
    : upstreamPort_(upstreamPort), misbehaviour_(misbehaviour), acceptor_([this] { Accept(); }) {}

MisbehavingFactorial::~MisbehavingFactorial() {
  stopping_ = true;
  // The acceptor is joined first: after that nothing adds to threads_, and the loop can walk it
  // without a lock.
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
}

std::vector<MisbehavingFactorial::Seen> MisbehavingFactorial::Requests() {
  std::lock_guard lock(mutex_);
  return seen_;
}

void MisbehavingFactorial::Accept() {
  pollfd poller{listener_.fd(), POLLIN, 0};
  while (!stopping_) {
    if (poll(&poller, 1, 100) <= 0) continue;
    const int client = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    threads_.emplace_back([this, client] { Serve(client); });
  }
}

void MisbehavingFactorial::Serve(int client) {
  std::string fromClient, fromUpstream;
  int upstream = -1;
  bool reused = false;
  while (auto request = ReadMessage(client, fromClient, stopping_)) {
    const std::string line = request->head.substr(0, request->head.find("\r\n"));
    // For "GET /a HTTP/1.1" the method is "GET" and the path is at first "/a HTTP/1.1"; the next
    // statement cuts it to "/a".
    Seen seen{line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1), reused, false};
    seen.path = seen.path.substr(0, seen.path.find(' '));
    reused = true;
    if (upstream < 0) upstream = ConnectLoopback(upstreamPort_);
    // The simulator acts on the request and records it, whatever this peer does with its answer.
    std::optional<Message> reply;
    if (SendAll(upstream, request->head + request->body)) reply = ReadMessage(upstream, fromUpstream, stopping_);
    {
      std::lock_guard lock(mutex_);
      // The counter moves only for paths with "/attendance/", as && stops before the increment
      // otherwise. It runs across connections, so call = 2 picks the second attendance request
      // whichever connection brings it.
      if (seen.path.find("/attendance/") != std::string::npos && ++attendanceCalls_ == misbehaviour_.call)
        seen.misbehaved = true;
      seen_.push_back(seen);
    }
    if (!reply) break;
    // Leaving the loop closes the client's socket without a byte of answer, although the simulator
    // has already acted and replied.
    if (seen.misbehaved && misbehaviour_.kind == Misbehaviour::Kind::DropAnswer) break;
    const std::string answer = seen.misbehaved ? OversizeReply(misbehaviour_) : reply->head + reply->body;
    if (!SendAll(client, answer)) break;
  }
  if (upstream >= 0) close(upstream);
  close(client);
}

}  // namespace qta::test

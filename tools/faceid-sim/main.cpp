// faceid-sim: a face terminal on the terminal wire protocol, for tests, the demo and administrators.
// Prints the port it listens on as its first line, logs every command it receives (--log), and can be told
// to misbehave: refuse connections, close a connection in the middle of a reply, answer late (also in proportion
// to the records of a reply), answer records outside the asked span.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "ListenPort.h"
#include "Terminal.h"
#include "platform/faceid/FaceId.h"
#include "platform/shell/CodePage.h"

namespace {

// Set by the signal handler and polled by the accept loop, the connection threads and Pause, so
// that a stop reaches each of them within a short wait.
std::atomic<bool> stopping{false};

void OnSignal(int) { stopping = true; }

struct Options {
  std::string host = "127.0.0.1";
  int port = 9922;
  std::string stateFile;
  std::string logFile;
  bool refuse = false;
  bool closeMidReply = false;
  int replyDelayMs = 0;
  int delayPerRecordMs = 0;
  bool ignoreSpan = false;
};

// The records a reply carries: each has one time attribute, and no other attribute's name ends in "time".
long RecordsIn(const std::string& reply) {
  long count = 0;
  // The leading space and the quote pin the match to a whole attribute. A time right after the
  // opening bracket would be missed, but the terminal's replies start with result.
  for (size_t at = reply.find(" time=\""); at != std::string::npos; at = reply.find(" time=\"", at + 1)) ++count;
  return count;
}

class CommandLog {
 public:
  explicit CommandLog(const std::string& path) {
    // Appends, so the log of an earlier run is kept. With an empty path the stream stays closed
    // and Write does nothing.
    if (!path.empty()) out_.open(path, std::ios::app);
  }
  void Write(const std::string& command) {
    // Connection threads share the log; the lock keeps their lines whole.
    std::lock_guard lock(mutex_);
    if (!out_.is_open()) return;
    // One line per command: line breaks inside a command (face templates carry them) are written escaped.
    std::string line;
    for (char ch : command) line += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
    // Flushed per command, so a reader of the file sees it without waiting for the simulator to
    // end.
    out_ << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

// Waits until the socket is readable or the simulator is told to stop.
bool WaitReadable(int fd) {
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so that stopping is noticed even on a silent socket. A
    // positive result can also mean a hang-up or an error, which the caller's next recv or accept4
    // reports.
    int rc = poll(&p, 1, 100);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
  return false;
}

// A frame can arrive in pieces, so this reads on until size bytes are in. False means the peer
// closed, the socket failed or the simulator is stopping; a size of 0 succeeds at once.
bool ReadExact(int fd, char* data, size_t size) {
  while (size > 0) {
    if (!WaitReadable(fd)) return false;
    ssize_t n = recv(fd, data, size, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error result instead of a SIGPIPE.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sleeps in 10 ms slices so that a long reply delay does not hold up a stop.
void Pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The prefix is the length in network byte order and does not count itself: 5 bytes of text go out
// as 00 00 00 05 and the text, 9 bytes in all.
std::string Frame(const std::string& bytes) {
  uint32_t length = htonl(static_cast<uint32_t>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(&length), 4) + bytes;
}

// One connection: frames in, frames out, until the peer closes or the simulator stops.
void Serve(int fd, faceidsim::Terminal& terminal, CommandLog& log, const Options& options) {
  for (;;) {
    uint32_t length = 0;
    if (!ReadExact(fd, reinterpret_cast<char*>(&length), 4)) break;
    length = ntohl(length);
    // Checked before the buffer is allocated, as the peer's four bytes could announce up to 4 GiB.
    // An oversized frame ends the connection without a reply.
    if (length > FaceIdMaxFrameBytes) break;
    std::string request(length, '\0');
    if (!ReadExact(fd, request.data(), length)) break;
    std::string reply;
    try {
      std::string command = qta::cp::ToUtf8(request, qta::cp::CP_GBK);
      // Logged before it runs, so malformed and unknown commands appear too; a request that fails
      // the GBK conversion does not.
      log.Write(command);
      reply = terminal.Execute(command);
      reply = qta::cp::FromUtf8(reply, qta::cp::CP_GBK);
    } catch (const std::exception&) {
      // The connection stays open for the next frame. This text is plain ASCII, which has the same
      // bytes in GBK, so it needs no conversion.
      reply = faceidsim::Failed("text is not valid GBK");
    }
    if (options.replyDelayMs > 0) Pause(options.replyDelayMs);
    // Comes on top of the fixed delay: 200 records at 5 ms each add one second.
    if (options.delayPerRecordMs > 0) Pause(static_cast<int>(options.delayPerRecordMs * RecordsIn(reply)));
    std::string frame = Frame(reply);
    if (options.closeMidReply) {
      // The prefix still announces the full length: for a 100-byte reply 4 + 50 bytes go out, and
      // the peer waits for 50 more until the close. The command has already taken effect by then.
      WriteAll(fd, frame.data(), 4 + reply.size() / 2);
      break;
    }
    if (!WriteAll(fd, frame.data(), frame.size())) break;
  }
  close(fd);
}

int Listen(const Options& options) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(options.host.c_str(), std::to_string(options.port).c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("cannot resolve " + options.host + ": " + gai_strerror(rc));
  // Only the first address found is tried.
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd >= 0) simcommon::ExclusivePortOptions(fd);
  bool bound = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  // Freed only after bind, which reads the address from it.
  freeaddrinfo(found);
  if (!bound) {
    if (fd >= 0) close(fd);
    throw std::runtime_error(simcommon::ListenFailure(options.host, options.port));
  }
  // Refusing: the port stays bound but nobody listens, so every connection attempt is refused.
  if (!options.refuse && listen(fd, 16) != 0) throw std::runtime_error("cannot listen");
  return fd;
}

// Asks the socket rather than the options, since with port 0 the system chose the number.
int BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t len = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  Options options;
  CLI::App app{"Face terminal simulator on the terminal wire protocol"};
  app.add_option("--host", options.host, "address to listen on");
  app.add_option("--port", options.port, "port to listen on (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--state", options.stateFile, "JSON file the terminal's state is loaded from and saved to");
  app.add_option("--log", options.logFile, "file that receives one line per command received");
  app.add_flag("--refuse", options.refuse, "refuse every connection");
  app.add_flag("--close-mid-reply", options.closeMidReply, "close the connection in the middle of each reply");
  app.add_option("--reply-delay", options.replyDelayMs, "wait this many milliseconds before each reply")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--delay-per-record", options.delayPerRecordMs,
                 "wait this many milliseconds for each record a reply carries (a terminal slow with a long backlog)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--ignore-span", options.ignoreSpan, "answer GetRecord with every record, whatever span it asks for");
  CLI11_PARSE(app, argc, argv);

  struct sigaction action {};
  // Installed before the port is printed, so whoever reads the port can already stop the simulator
  // in an orderly way.
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    faceidsim::Terminal terminal(options.stateFile.empty() ? std::nullopt : std::optional(options.stateFile),
                                 options.ignoreSpan);
    CommandLog log(options.logFile);
    int listener = Listen(options);
    // Printed only after Listen has succeeded, so unless connections are refused a caller can
    // connect as soon as it reads the line; endl flushes it through a pipe.
    std::cout << BoundPort(listener) << std::endl;

    struct Connection {
      std::thread thread;
      // Shared with the thread, which sets it as its last act; the accept loop then joins only
      // threads that have finished and does not block on a busy one.
      std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };
    std::list<Connection> connections;
    while (!stopping) {
      connections.remove_if([](Connection& c) {
        if (!*c.done) return false;
        c.thread.join();
        return true;
      });
      if (options.refuse) {
        Pause(100);
        continue;
      }
      if (!WaitReadable(listener)) continue;
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      // A client that gave up before being accepted is no reason to stop serving.
      if (fd < 0) continue;
      auto& c = connections.emplace_back();
      c.thread = std::thread([fd, &terminal, &log, &options, done = c.done] {
        Serve(fd, terminal, log, options);
        *done = true;
      });
    }
    // The threads hold references to terminal, log and options, so they must end before those go
    // out of scope. Their waits watch stopping, so idle connections end too.
    for (auto& c : connections) c.thread.join();
    close(listener);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "faceid-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}

#pragma once
// A Factorial that misbehaves after acting: a loopback HTTP peer that hands every request to the real simulator
// (factorial-sim acts on it and records it), then, for the attendance call chosen, drops the connection without
// answering, or answers with a body larger than the service takes. Connections are kept alive as a real server
// keeps them, so that a dropped answer falls on a reused connection, where an HTTP client is tempted to send the
// request again.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qta::test {

class MisbehavingFactorial {
 public:
  struct Misbehaviour {
    enum class Kind { DropAnswer, OversizeAnswer } kind = Kind::DropAnswer;
    int call = 1;          // the attendance call (1 = the first to reach this peer) that gets it
    int status = 200;      // OversizeAnswer: the status sent
    size_t bodyBytes = 0;  // OversizeAnswer: the length of the body sent
    bool chunked = false;  // OversizeAnswer: no Content-Length, the body in chunks
  };
  // One request that reached this peer.
  struct Seen {
    std::string method, path;
    bool reusedConnection = false;  // not the first request on its connection
    bool misbehaved = false;
  };

  MisbehavingFactorial(int upstreamPort, Misbehaviour misbehaviour);
  ~MisbehavingFactorial();
  MisbehavingFactorial(const MisbehavingFactorial&) = delete;
  MisbehavingFactorial& operator=(const MisbehavingFactorial&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  std::vector<Seen> Requests();

 private:
  void Accept();
  void Serve(int client);

  int upstreamPort_;
  Misbehaviour misbehaviour_;
  LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Seen> seen_;
  int attendanceCalls_ = 0;
  std::vector<int> clients_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace qta::test

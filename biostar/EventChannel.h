#pragma once
// The live-event WebSocket of a BioStar 2 server, on Boost.Beast (plain or TLS with the certificate and the
// host name verified). Open connects, sends the first text and starts a reader thread of the channel's own;
// every text the server pushes, and every connection-status change, is handed to the handlers on that
// thread. Close ends the connection and joins the thread within a time-out.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "biostar/JsonValues.h"

namespace qta {

// A connection that could not be made or went wrong: the transport's error code and its description.
class EventChannelError : public BioStarError {
 public:
  EventChannelError(int code, const std::string& description) : BioStarError(description), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class EventChannel {
 public:
  struct Options {
    bool tls = false;
    std::string host;
    std::string port;
    std::string target = "/";
    std::string caFile;                        // empty: the system's certificate store
    std::chrono::milliseconds timeout{30000};  // connect, TLS and WebSocket handshakes together
  };
  // Called on the reader thread.
  using TextHandler = std::function<void(const std::string& text)>;
  using StatusHandler = std::function<void(int code, const std::string& event, const std::string& description)>;

  EventChannel();
  ~EventChannel();  // closes
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // Throws EventChannelError when the connection cannot be made; the handlers are not called then.
  void Open(const Options& options, const std::string& firstText, TextHandler onText, StatusHandler onStatus);
  // Sends a close frame, waits at most `timeout` for the reader thread and then abandons the connection.
  void Close(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool Connected() const;

  // The insides, defined for the channel's own source files only.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qta

#pragma once
// The simulator's event WebSocket: a Boost.Beast server (plain, or TLS with the simulator's certificate) on
// a port of its own. A connection upgrades at "/wsapi"; its first text must be "bs-session-id=" followed by a
// live session, and only such connections receive the pushed events. Everything runs on one thread.

#include <functional>
#include <memory>
#include <string>

namespace biostar_sim {

class EventSocketServer {
 public:
  // isSession tells whether a session id is logged in; onText sees every text a client sends.
  using SessionCheck = std::function<bool(const std::string& session)>;
  using TextLog = std::function<void(const std::string& text)>;

  // certFile and keyFile empty: plain WebSocket.
  EventSocketServer(const std::string& host, int port, const std::string& certFile, const std::string& keyFile,
                    SessionCheck isSession, TextLog onText);
  ~EventSocketServer();
  int port() const;

  // Sends the text to every connection that has given a live session; returns how many got it.
  int Push(const std::string& text);
  // Cuts every connection without a close handshake, as a crashing server would; returns how many.
  int DropAll();

  // The insides, defined for the server's own source files only.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace biostar_sim

#pragma once
// One WebSocket connection of the simulator for any stream type; included by the plain and the TLS half.

#include <utility>  // asio's awaitable uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <string>
#include <type_traits>

#include "EventSocketImpl.h"

namespace biostar_sim::event_socket {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using net::use_awaitable;
using PlainStream = beast::tcp_stream;
using SecureStream = beast::ssl_stream<beast::tcp_stream>;

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

// The steps of a connection. The WebSocket templates behind them are the heaviest of the build: each step is
// instantiated in a file of its own (EventSocketTls.cpp, and EventSocket<kind>Accept.cpp, EventSocket<kind>Read.cpp
// and EventSocket<kind>Send.cpp for each stream type), so that they compile side by side.
net::awaitable<void> TlsAccept(SecureStream& tls);
// Reads the upgrade request: accepts it on /wsapi and returns true, or answers 404 and returns false.
template <typename Stream>
net::awaitable<bool> Upgrade(websocket::stream<Stream>& ws);
template <typename Stream>
net::awaitable<std::string> ReadText(websocket::stream<Stream>& ws);
template <typename Stream>
net::awaitable<void> SendText(websocket::stream<Stream>& ws, const std::string& text);

extern template net::awaitable<bool> Upgrade<PlainStream>(websocket::stream<PlainStream>&);
extern template net::awaitable<std::string> ReadText<PlainStream>(websocket::stream<PlainStream>&);
extern template net::awaitable<void> SendText<PlainStream>(websocket::stream<PlainStream>&, const std::string&);
extern template net::awaitable<bool> Upgrade<SecureStream>(websocket::stream<SecureStream>&);
extern template net::awaitable<std::string> ReadText<SecureStream>(websocket::stream<SecureStream>&);
extern template net::awaitable<void> SendText<SecureStream>(websocket::stream<SecureStream>&, const std::string&);

template <typename Stream>
struct SocketConnection : Connection, std::enable_shared_from_this<SocketConnection<Stream>> {
  websocket::stream<Stream> ws;
  std::deque<std::string> outbox;
  bool writing = false;

  template <typename... Args>
  explicit SocketConnection(Args&&... args) : ws(std::forward<Args>(args)...) {}

  void Send(const std::string& text) override {
    outbox.push_back(text);
    if (writing) return;
    writing = true;
    net::co_spawn(ws.get_executor(), Drain(this->shared_from_this()), net::detached);
  }

  static net::awaitable<void> Drain(std::shared_ptr<SocketConnection> self) {
    try {
      while (!self->outbox.empty()) {
        co_await SendText(self->ws, self->outbox.front());
        self->outbox.pop_front();
      }
    } catch (const std::exception&) {
      self->outbox.clear();
    }
    self->writing = false;
  }

  void Drop() override {
    open = false;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).close();
  }
};

template <typename Stream>
net::awaitable<void> Serve(EventSocketServer::Impl& impl, std::shared_ptr<SocketConnection<Stream>> connection) {
  auto& ws = connection->ws;
  try {
    beast::get_lowest_layer(ws).expires_after(kHandshakeTimeout);
    if constexpr (std::is_same_v<Stream, SecureStream>) co_await TlsAccept(ws.next_layer());
    if (!co_await Upgrade(ws)) co_return;
    impl.connections.push_back(connection);
    const std::string prefix = "bs-session-id=";
    while (connection->open) {
      std::string text = co_await ReadText(ws);
      impl.onText(text);
      if (text.rfind(prefix, 0) == 0 && impl.isSession(text.substr(prefix.size()))) connection->verified = true;
    }
  } catch (const std::exception&) {
    // the client went away or broke the protocol: forget the connection
  }
  connection->open = false;
  impl.connections.remove(connection);
}

}  // namespace biostar_sim::event_socket

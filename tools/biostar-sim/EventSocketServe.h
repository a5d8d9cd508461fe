#pragma once
// One WebSocket connection of the simulator for any stream type; included by the plain and the TLS half.

#include <utility>  // asio's awaitable uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <type_traits>

#include "EventSocketImpl.h"

namespace biostar_sim::event_socket {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using net::use_awaitable;

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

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
        co_await self->ws.async_write(net::buffer(self->outbox.front()), use_awaitable);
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
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>)
      co_await ws.next_layer().async_handshake(ssl::stream_base::server, use_awaitable);
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    co_await http::async_read(ws.next_layer(), buffer, request, use_awaitable);
    if (request.target() != "/wsapi" || !websocket::is_upgrade(request)) {
      http::response<http::string_body> notFound{http::status::not_found, request.version()};
      notFound.body() = "no WebSocket here; use /wsapi";
      notFound.prepare_payload();
      co_await http::async_write(ws.next_layer(), notFound, use_awaitable);
      co_return;
    }
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    co_await ws.async_accept(request, use_awaitable);
    impl.connections.push_back(connection);
    const std::string prefix = "bs-session-id=";
    while (connection->open) {
      beast::flat_buffer message;
      co_await ws.async_read(message, use_awaitable);
      std::string text = beast::buffers_to_string(message.data());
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

#pragma once
// The connection steps of EventChannel for any WebSocket stream type; included by the plain and the TLS half.

#include <utility>  // asio's awaitable uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include "biostar/EventChannelImpl.h"

namespace qta::event_channel {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <typename Socket>
net::awaitable<void> Connect(Socket& ws, const EventChannel::Options& options, const std::string& firstText) {
  tcp::resolver resolver(co_await net::this_coro::executor);
  auto endpoints = co_await resolver.async_resolve(options.host, options.port, net::use_awaitable);
  beast::get_lowest_layer(ws).expires_after(options.timeout);
  co_await beast::get_lowest_layer(ws).async_connect(endpoints, net::use_awaitable);
  if constexpr (std::is_same_v<Socket, SecureSocket>) {
    auto& tls = ws.next_layer();
    if (!SSL_set_tlsext_host_name(tls.native_handle(), options.host.c_str()))
      throw boost::system::system_error(static_cast<int>(ERR_get_error()), net::error::get_ssl_category());
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(options.host));
    co_await tls.async_handshake(ssl::stream_base::client, net::use_awaitable);
  }
  // From here the WebSocket layer keeps its own time-outs; an idle channel may stay open for good.
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = options.timeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  co_await ws.async_handshake(options.host + ":" + options.port, options.target, net::use_awaitable);
  co_await ws.async_write(net::buffer(firstText), net::use_awaitable);
}

template <typename Socket>
net::awaitable<void> ReadLoop(Socket& ws, EventChannel::TextHandler onText) {
  beast::flat_buffer buffer;
  while (true) {
    co_await ws.async_read(buffer, net::use_awaitable);
    onText(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
  }
}

// Keeps the stream in impl, runs the handshakes and starts the reader thread on success.
template <typename Socket>
void Run(EventChannel::Impl& impl, std::shared_ptr<Socket> stream, const EventChannel::Options& options,
         const std::string& firstText, EventChannel::TextHandler onText, EventChannel::StatusHandler onStatus) {
  Socket& ws = *stream;
  impl.socket = stream;
  impl.sendClose = [&impl, &ws] {
    if (impl.connected) ws.async_close(websocket::close_code::normal, [](boost::system::error_code) {});
  };
  // Runs the handshakes on this thread, one handler at a time, and stops as soon as they end: a failed
  // handshake may leave a time-out timer pending that need not be waited for.
  auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
  net::co_spawn(impl.ioc, Connect(ws, options, firstText), [outcome](std::exception_ptr e) { *outcome = e; });
  auto deadline = std::chrono::steady_clock::now() + options.timeout + std::chrono::seconds(1);
  while (!*outcome && impl.ioc.run_one_until(deadline) > 0) {
  }
  if (!*outcome) {
    // The handshakes never finished (a peer that accepts and stays silent): abandon them.
    beast::get_lowest_layer(ws).close();
    throw EventChannelError(static_cast<int>(net::error::timed_out),
                            boost::system::error_code(net::error::timed_out).message());
  }
  if (**outcome) throw EventChannelErrorOf(**outcome);

  impl.ioc.restart();
  impl.connected = true;
  impl.work.emplace(impl.ioc.get_executor());
  net::co_spawn(impl.ioc, ReadLoop(ws, std::move(onText)),
                [&impl, onStatus = std::move(onStatus)](std::exception_ptr e) {
                  impl.connected = false;
                  EventChannelError error = EventChannelErrorOf(e);
                  if (onStatus) onStatus(error.code(), "Disconnected", error.what());
                });
  std::promise<void> done;
  impl.readerDone = done.get_future();
  impl.reader = std::thread([&impl, done = std::move(done)]() mutable {
    impl.ioc.run();
    done.set_value();
  });
}

}  // namespace qta::event_channel

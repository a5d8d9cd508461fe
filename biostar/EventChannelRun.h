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

// The steps of a connection. The WebSocket templates behind them are the heaviest of the build: each step is
// instantiated in a file of its own (EventChannelConnect.cpp for the TCP and TLS steps,
// EventChannel<kind>Handshake.cpp, EventChannel<kind>Send.cpp and EventChannel<kind>Read.cpp for each stream type), so
// that they compile side by side.
net::awaitable<void> TcpConnect(beast::tcp_stream& stream, const EventChannel::Options& options);
net::awaitable<void> TlsHandshake(beast::ssl_stream<beast::tcp_stream>& tls, const EventChannel::Options& options);
template <typename Socket>
net::awaitable<void> Handshake(Socket& ws, const EventChannel::Options& options);
template <typename Socket>
net::awaitable<void> SendText(Socket& ws, const std::string& text);
template <typename Socket>
net::awaitable<void> ReadLoop(Socket& ws, EventChannel::TextHandler onText);
// Starts the close handshake; runs on the reader thread.
template <typename Socket>
void SendClose(Socket& ws);

extern template net::awaitable<void> Handshake<PlainSocket>(PlainSocket&, const EventChannel::Options&);
extern template net::awaitable<void> SendText<PlainSocket>(PlainSocket&, const std::string&);
extern template net::awaitable<void> ReadLoop<PlainSocket>(PlainSocket&, EventChannel::TextHandler);
extern template void SendClose<PlainSocket>(PlainSocket&);
extern template net::awaitable<void> Handshake<SecureSocket>(SecureSocket&, const EventChannel::Options&);
extern template net::awaitable<void> SendText<SecureSocket>(SecureSocket&, const std::string&);
extern template net::awaitable<void> ReadLoop<SecureSocket>(SecureSocket&, EventChannel::TextHandler);
extern template void SendClose<SecureSocket>(SecureSocket&);

template <typename Socket>
net::awaitable<void> Connect(Socket& ws, const EventChannel::Options& options, const std::string& firstText) {
  co_await TcpConnect(beast::get_lowest_layer(ws), options);
  if constexpr (std::is_same_v<Socket, SecureSocket>) co_await TlsHandshake(ws.next_layer(), options);
  co_await Handshake(ws, options);
  co_await SendText(ws, firstText);
}

// Keeps the stream in impl, runs the handshakes and starts the reader thread on success.
template <typename Socket>
void Run(EventChannel::Impl& impl, std::shared_ptr<Socket> stream, const EventChannel::Options& options,
         const std::string& firstText, EventChannel::TextHandler onText, EventChannel::StatusHandler onStatus) {
  Socket& ws = *stream;
  impl.socket = stream;
  impl.sendClose = [&impl, &ws] {
    if (impl.connected) SendClose(ws);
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

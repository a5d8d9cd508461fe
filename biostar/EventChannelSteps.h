#pragma once
// The WebSocket steps of a channel for any stream type; each file that includes this instantiates them for one.

#include "biostar/EventChannelRun.h"

namespace qta::event_channel {

template <typename Socket>
net::awaitable<void> Handshake(Socket& ws, const EventChannel::Options& options) {
  // From here the WebSocket layer keeps its own time-outs; an idle channel may stay open for good.
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = options.timeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  co_await ws.async_handshake(options.host + ":" + options.port, options.target, net::use_awaitable);
}

template <typename Socket>
net::awaitable<void> SendText(Socket& ws, const std::string& text) {
  co_await ws.async_write(net::buffer(text), net::use_awaitable);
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

template <typename Socket>
void SendClose(Socket& ws) {
  ws.async_close(websocket::close_code::normal, [](boost::system::error_code) {});
}

}  // namespace qta::event_channel

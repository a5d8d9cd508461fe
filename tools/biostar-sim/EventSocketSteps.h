/*
 * Reads one HTTP request, turns it into a WebSocket session or answers 404, then moves whole
 * messages; a failed read or write throws out of the co_await.
 */
#pragma once
// The WebSocket steps of a connection for any stream type; each file that includes this instantiates them for one.

#include <boost/beast/http.hpp>

#include "EventSocketServe.h"

namespace biostar_sim::event_socket {

namespace http = boost::beast::http;

template <typename Stream>
net::awaitable<bool> Upgrade(websocket::stream<Stream>& ws) {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  co_await http::async_read(ws.next_layer(), buffer, request, use_awaitable);
  // The match is exact, so "/wsapi?x=1" also gets the 404.
  if (request.target() != "/wsapi" || !websocket::is_upgrade(request)) {
    http::response<http::string_body> notFound{http::status::not_found, request.version()};
    notFound.body() = "no WebSocket here; use /wsapi";
    notFound.prepare_payload();
    co_await http::async_write(ws.next_layer(), notFound, use_awaitable);
    co_return false;
  }
  // The stream's own timer goes off first, since the WebSocket timeouts set next take over and the
  // two would conflict.
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  co_await ws.async_accept(request, use_awaitable);
  co_return true;
}

template <typename Stream>
net::awaitable<std::string> ReadText(websocket::stream<Stream>& ws) {
  beast::flat_buffer message;
  co_await ws.async_read(message, use_awaitable);
  co_return beast::buffers_to_string(message.data());
}

template <typename Stream>
net::awaitable<void> SendText(websocket::stream<Stream>& ws, const std::string& text) {
  // The buffer only points at text, so the caller must keep it alive until this finishes.
  co_await ws.async_write(net::buffer(text), use_awaitable);
}

}  // namespace biostar_sim::event_socket

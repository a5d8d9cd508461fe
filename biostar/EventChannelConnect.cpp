/*
 * Makes the TCP connection and, for a secure channel, the TLS handshake on top of it; Connect
 * awaits them in that order.
 */
#include "biostar/EventChannelRun.h"

namespace qta::event_channel {

net::awaitable<void> TcpConnect(beast::tcp_stream& stream, const EventChannel::Options& options) {
  tcp::resolver resolver(co_await net::this_coro::executor);
  // The stream's timer is not set yet, so only the deadline in Run limits a slow name lookup.
  auto endpoints = co_await resolver.async_resolve(options.host, options.port, net::use_awaitable);
  // The time allowed covers the connection and the TLS handshake after it.
  stream.expires_after(options.timeout);
  co_await stream.async_connect(endpoints, net::use_awaitable);
}

net::awaitable<void> TlsHandshake(beast::ssl_stream<beast::tcp_stream>& tls, const EventChannel::Options& options) {
  // Names the host in the handshake (SNI), so a server with several certificates can choose.
  if (!SSL_set_tlsext_host_name(tls.native_handle(), options.host.c_str()))
    throw boost::system::system_error(static_cast<int>(ERR_get_error()), net::error::get_ssl_category());
  tls.set_verify_mode(ssl::verify_peer);
  tls.set_verify_callback(ssl::host_name_verification(options.host));
  co_await tls.async_handshake(ssl::stream_base::client, net::use_awaitable);
}

}  // namespace qta::event_channel

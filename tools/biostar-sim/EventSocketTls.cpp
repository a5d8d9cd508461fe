/*
 * Runs the server side of the TLS handshake; a failure throws.
 */
#include "EventSocketServe.h"

namespace biostar_sim::event_socket {

net::awaitable<void> TlsAccept(SecureStream& tls) {
  co_await tls.async_handshake(ssl::stream_base::server, use_awaitable);
}

}  // namespace biostar_sim::event_socket

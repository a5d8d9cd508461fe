/*
 * Provides the upgrade step for TLS streams, run after TlsAccept.
 */
#include "EventSocketSteps.h"

namespace biostar_sim::event_socket {

template net::awaitable<bool> Upgrade<SecureStream>(websocket::stream<SecureStream>&);

}  // namespace biostar_sim::event_socket

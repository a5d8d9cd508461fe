/*
 * Provides the TLS-stream send step that Drain awaits for each text.
 */
#include "EventSocketSteps.h"

namespace biostar_sim::event_socket {

template net::awaitable<void> SendText<SecureStream>(websocket::stream<SecureStream>&, const std::string&);

}  // namespace biostar_sim::event_socket

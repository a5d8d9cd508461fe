/*
 * Provides the one TLS-stream read step that Serve links against.
 */
#include "EventSocketSteps.h"

namespace biostar_sim::event_socket {

template net::awaitable<std::string> ReadText<SecureStream>(websocket::stream<SecureStream>&);

}  // namespace biostar_sim::event_socket

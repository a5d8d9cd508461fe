/*
 * Provides the one plain-stream read step that Serve links against.
 */
#include "EventSocketSteps.h"

namespace biostar_sim::event_socket {

template net::awaitable<std::string> ReadText<PlainStream>(websocket::stream<PlainStream>&);

}  // namespace biostar_sim::event_socket

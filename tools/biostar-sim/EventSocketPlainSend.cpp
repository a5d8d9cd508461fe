/*
 * Provides the plain-stream send step that Drain awaits for each text.
 */
#include "EventSocketSteps.h"

namespace biostar_sim::event_socket {

template net::awaitable<void> SendText<PlainStream>(websocket::stream<PlainStream>&, const std::string&);

}  // namespace biostar_sim::event_socket

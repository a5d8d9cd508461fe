/*
 * Provides the upgrade step for plain streams, which EventSocketServe.h declares extern.
 */
#include "EventSocketSteps.h"

namespace biostar_sim::event_socket {

template net::awaitable<bool> Upgrade<PlainStream>(websocket::stream<PlainStream>&);

}  // namespace biostar_sim::event_socket

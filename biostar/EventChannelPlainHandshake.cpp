/*
 * Instantiates the WebSocket handshake for the unencrypted stream type.
 */
#include "biostar/EventChannelSteps.h"

namespace qta::event_channel {

template net::awaitable<void> Handshake<PlainSocket>(PlainSocket&, const EventChannel::Options&);

}  // namespace qta::event_channel

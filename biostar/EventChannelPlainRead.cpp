/*
 * Instantiates the read loop and close step for the unencrypted stream.
 */
#include "biostar/EventChannelSteps.h"

namespace qta::event_channel {

template net::awaitable<void> ReadLoop<PlainSocket>(PlainSocket&, EventChannel::TextHandler);
template void SendClose<PlainSocket>(PlainSocket&);

}  // namespace qta::event_channel

/*
 * Instantiates the read loop and the close step for the TLS stream.
 */
#include "biostar/EventChannelSteps.h"

namespace qta::event_channel {

template net::awaitable<void> ReadLoop<SecureSocket>(SecureSocket&, EventChannel::TextHandler);
template void SendClose<SecureSocket>(SecureSocket&);

}  // namespace qta::event_channel

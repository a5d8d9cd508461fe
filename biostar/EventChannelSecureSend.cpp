/*
 * Instantiates the sending of a text for the TLS stream.
 */
#include "biostar/EventChannelSteps.h"

namespace qta::event_channel {

template net::awaitable<void> SendText<SecureSocket>(SecureSocket&, const std::string&);

}  // namespace qta::event_channel

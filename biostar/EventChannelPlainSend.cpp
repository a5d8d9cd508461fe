/*
 * Instantiates the sending of a text for the unencrypted stream.
 */
#include "biostar/EventChannelSteps.h"

namespace qta::event_channel {

template net::awaitable<void> SendText<PlainSocket>(PlainSocket&, const std::string&);

}  // namespace qta::event_channel

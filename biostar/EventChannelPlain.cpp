/*
 * Opens an unencrypted channel by giving Run a WebSocket stream laid directly over TCP, for which
 * Connect skips the TLS handshake.
 */
#include "biostar/EventChannelRun.h"

namespace qta {

void OpenPlainChannel(EventChannel::Impl& impl, const EventChannel::Options& options, const std::string& firstText,
                      EventChannel::TextHandler onText, EventChannel::StatusHandler onStatus) {
  using event_channel::PlainSocket;
  event_channel::Run(impl, std::make_shared<PlainSocket>(impl.ioc), options, firstText, std::move(onText),
                     std::move(onStatus));
}

}  // namespace qta

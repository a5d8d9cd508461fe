/*
 * Opens a TLS channel: prepares a client context with its trusted roots, keeps it in impl and lets
 * Run connect a stream made from it.
 */
#include "biostar/EventChannelRun.h"

namespace qta {

void OpenSecureChannel(EventChannel::Impl& impl, const EventChannel::Options& options, const std::string& firstText,
                       EventChannel::TextHandler onText, EventChannel::StatusHandler onStatus) {
  using event_channel::SecureSocket;
  namespace ssl = event_channel::ssl;
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
  // A given CA file replaces the system's roots and does not add to them.
  if (options.caFile.empty()) tls->set_default_verify_paths();
  else tls->load_verify_file(options.caFile);
  impl.tls = tls;
  event_channel::Run(impl, std::make_shared<SecureSocket>(impl.ioc, *tls), options, firstText, std::move(onText),
                     std::move(onStatus));
}

}  // namespace qta

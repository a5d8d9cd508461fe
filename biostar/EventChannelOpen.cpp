// Open alone in a file: a program that only holds a channel links none of the WebSocket steps.
#include "biostar/EventChannel.h"

#include "biostar/EventChannelImpl.h"

namespace qta {

void EventChannel::Open(const Options& options, const std::string& firstText, TextHandler onText,
                        StatusHandler onStatus) {
  Close();
  impl_ = std::make_unique<Impl>();
  try {
    if (options.tls) OpenSecureChannel(*impl_, options, firstText, std::move(onText), std::move(onStatus));
    else OpenPlainChannel(*impl_, options, firstText, std::move(onText), std::move(onStatus));
  } catch (const EventChannelError&) {
    throw;
  } catch (...) {
    throw EventChannelErrorOf(std::current_exception());  // a CA file that cannot be read
  }
}

}  // namespace qta

/*
 * Shuts a channel down and turns a captured exception into an EventChannelError. Close posts the
 * close frame to the reader thread, because once Open has returned the stream is used there.
 */
#include "biostar/EventChannel.h"

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "biostar/EventChannelImpl.h"

namespace qta {

EventChannelError EventChannelErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return EventChannelError(e.code().value(), e.code().message());
  } catch (const std::exception& e) {
    return EventChannelError(-1, e.what());
  }
}

EventChannel::EventChannel() : impl_(std::make_unique<Impl>()) {}

EventChannel::~EventChannel() { Close(); }

void EventChannel::Close(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  // No reader means never opened or already closed, so a repeated Close does nothing.
  if (!impl.reader.joinable()) return;
  boost::asio::post(impl.ioc, [&impl] { impl.sendClose(); });
  // Without the guard, run() returns once the read loop has ended.
  impl.work.reset();
  if (impl.readerDone.wait_for(timeout) != std::future_status::ready) impl.ioc.stop();
  impl.reader.join();
  impl.connected = false;
}

bool EventChannel::Connected() const { return impl_->connected; }

}  // namespace qta

#pragma once
// The insides of EventChannel, shared by its plain and its TLS half. Each half instantiates the WebSocket
// templates for one stream type only, in a file of its own, so that the two compile side by side.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "biostar/EventChannel.h"

namespace qta {

struct EventChannel::Impl {
  // Declared first so that it goes last: the streams below hold references to it.
  boost::asio::io_context ioc;
  std::shared_ptr<void> tls;        // the TLS context of a secure channel; outlives its stream
  std::shared_ptr<void> socket;     // the WebSocket stream, of whichever type the half made
  std::function<void()> sendClose;  // runs on the reader thread: starts the close handshake
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::thread reader;
  std::future<void> readerDone;
  std::atomic<bool> connected{false};
};

// The two halves of Open: connect, handshake, send the first text and start the reader thread.
void OpenPlainChannel(EventChannel::Impl& impl, const EventChannel::Options& options, const std::string& firstText,
                      EventChannel::TextHandler onText, EventChannel::StatusHandler onStatus);
void OpenSecureChannel(EventChannel::Impl& impl, const EventChannel::Options& options, const std::string& firstText,
                       EventChannel::TextHandler onText, EventChannel::StatusHandler onStatus);

EventChannelError EventChannelErrorOf(const std::exception_ptr& failure);

}  // namespace qta

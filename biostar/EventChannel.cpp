#include "biostar/EventChannel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <future>
#include <optional>
#include <thread>
#include <variant>

namespace qta {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

EventChannelError ErrorOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return EventChannelError(e.code().value(), e.code().message());
  } catch (const std::exception& e) {
    return EventChannelError(-1, e.what());
  }
}

template <typename Socket>
net::awaitable<void> Connect(Socket& ws, const EventChannel::Options& options, const std::string& firstText) {
  tcp::resolver resolver(co_await net::this_coro::executor);
  auto endpoints = co_await resolver.async_resolve(options.host, options.port, net::use_awaitable);
  beast::get_lowest_layer(ws).expires_after(options.timeout);
  co_await beast::get_lowest_layer(ws).async_connect(endpoints, net::use_awaitable);
  if constexpr (std::is_same_v<Socket, SecureSocket>) {
    auto& tls = ws.next_layer();
    if (!SSL_set_tlsext_host_name(tls.native_handle(), options.host.c_str()))
      throw boost::system::system_error(static_cast<int>(ERR_get_error()), net::error::get_ssl_category());
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(options.host));
    co_await tls.async_handshake(ssl::stream_base::client, net::use_awaitable);
  }
  // From here the WebSocket layer keeps its own time-outs; an idle channel may stay open for good.
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = options.timeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  co_await ws.async_handshake(options.host + ":" + options.port, options.target, net::use_awaitable);
  co_await ws.async_write(net::buffer(firstText), net::use_awaitable);
}

template <typename Socket>
net::awaitable<void> ReadLoop(Socket& ws, EventChannel::TextHandler onText) {
  beast::flat_buffer buffer;
  while (true) {
    co_await ws.async_read(buffer, net::use_awaitable);
    onText(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
  }
}

}  // namespace

struct EventChannel::Impl {
  net::io_context ioc;
  std::optional<ssl::context> tls;
  std::variant<std::monostate, std::unique_ptr<PlainSocket>, std::unique_ptr<SecureSocket>> socket;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::thread reader;
  std::future<void> readerDone;
  std::atomic<bool> connected{false};

  template <typename Socket>
  void Run(Socket& ws, const Options& options, const std::string& firstText, TextHandler onText,
           StatusHandler onStatus) {
    // Runs the handshakes on this thread, one handler at a time, and stops as soon as they end: a failed
    // handshake may leave a time-out timer pending that need not be waited for.
    auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
    net::co_spawn(ioc, Connect(ws, options, firstText), [outcome](std::exception_ptr e) { *outcome = e; });
    auto deadline = std::chrono::steady_clock::now() + options.timeout + std::chrono::seconds(1);
    while (!*outcome && ioc.run_one_until(deadline) > 0) {
    }
    if (!*outcome) {
      // The handshakes never finished (a peer that accepts and stays silent): abandon them.
      beast::get_lowest_layer(ws).close();
      throw EventChannelError(static_cast<int>(net::error::timed_out),
                              boost::system::error_code(net::error::timed_out).message());
    }
    if (**outcome) throw ErrorOf(**outcome);

    ioc.restart();
    connected = true;
    work.emplace(ioc.get_executor());
    net::co_spawn(ioc, ReadLoop(ws, std::move(onText)), [this, onStatus](std::exception_ptr e) {
      connected = false;
      EventChannelError error = ErrorOf(e);
      if (onStatus) onStatus(error.code(), "Disconnected", error.what());
    });
    std::promise<void> done;
    readerDone = done.get_future();
    reader = std::thread([this, done = std::move(done)]() mutable {
      ioc.run();
      done.set_value();
    });
  }
};

EventChannel::EventChannel() : impl_(std::make_unique<Impl>()) {}

EventChannel::~EventChannel() { Close(); }

void EventChannel::Open(const Options& options, const std::string& firstText, TextHandler onText,
                        StatusHandler onStatus) {
  Close();
  impl_ = std::make_unique<Impl>();
  try {
    if (options.tls) {
      impl_->tls.emplace(ssl::context::tls_client);
      if (options.caFile.empty()) impl_->tls->set_default_verify_paths();
      else impl_->tls->load_verify_file(options.caFile);
      auto& ws = *impl_->socket.emplace<std::unique_ptr<SecureSocket>>(
          std::make_unique<SecureSocket>(impl_->ioc, *impl_->tls));
      impl_->Run(ws, options, firstText, std::move(onText), std::move(onStatus));
    } else {
      auto& ws =
          *impl_->socket.emplace<std::unique_ptr<PlainSocket>>(std::make_unique<PlainSocket>(impl_->ioc));
      impl_->Run(ws, options, firstText, std::move(onText), std::move(onStatus));
    }
  } catch (const EventChannelError&) {
    throw;
  } catch (...) {
    throw ErrorOf(std::current_exception());  // a CA file that cannot be read
  }
}

void EventChannel::Close(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  if (!impl.reader.joinable()) return;
  net::post(impl.ioc, [&impl] {
    std::visit(
        [&impl](auto& ws) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
            if (impl.connected) ws->async_close(websocket::close_code::normal, [](boost::system::error_code) {});
          }
        },
        impl.socket);
  });
  impl.work.reset();
  if (impl.readerDone.wait_for(timeout) != std::future_status::ready) impl.ioc.stop();
  impl.reader.join();
  impl.connected = false;
}

bool EventChannel::Connected() const { return impl_->connected; }

}  // namespace qta

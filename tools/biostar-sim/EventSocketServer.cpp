#include "EventSocketServer.h"

#include <utility>  // asio's awaitable uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <future>
#include <list>
#include <optional>
#include <thread>

namespace biostar_sim {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using net::use_awaitable;

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

struct Connection {
  virtual ~Connection() = default;
  virtual void Send(const std::string& text) = 0;
  virtual void Drop() = 0;
  bool verified = false;
  bool open = true;
};

template <typename Stream>
struct SocketConnection : Connection, std::enable_shared_from_this<SocketConnection<Stream>> {
  websocket::stream<Stream> ws;
  std::deque<std::string> outbox;
  bool writing = false;

  template <typename... Args>
  explicit SocketConnection(Args&&... args) : ws(std::forward<Args>(args)...) {}

  void Send(const std::string& text) override {
    outbox.push_back(text);
    if (writing) return;
    writing = true;
    net::co_spawn(ws.get_executor(), Drain(this->shared_from_this()), net::detached);
  }

  static net::awaitable<void> Drain(std::shared_ptr<SocketConnection> self) {
    try {
      while (!self->outbox.empty()) {
        co_await self->ws.async_write(net::buffer(self->outbox.front()), use_awaitable);
        self->outbox.pop_front();
      }
    } catch (const std::exception&) {
      self->outbox.clear();
    }
    self->writing = false;
  }

  void Drop() override {
    open = false;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).close();
  }
};

}  // namespace

struct EventSocketServer::Impl {
  net::io_context ioc;
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  std::list<std::shared_ptr<Connection>> connections;  // touched on the server thread only
  SessionCheck isSession;
  TextLog onText;
  std::thread thread;
  int port = 0;

  template <typename Stream>
  net::awaitable<void> Serve(std::shared_ptr<SocketConnection<Stream>> connection) {
    auto& ws = connection->ws;
    try {
      beast::get_lowest_layer(ws).expires_after(kHandshakeTimeout);
      if constexpr (!std::is_same_v<Stream, beast::tcp_stream>)
        co_await ws.next_layer().async_handshake(ssl::stream_base::server, use_awaitable);
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(ws.next_layer(), buffer, request, use_awaitable);
      if (request.target() != "/wsapi" || !websocket::is_upgrade(request)) {
        http::response<http::string_body> notFound{http::status::not_found, request.version()};
        notFound.body() = "no WebSocket here; use /wsapi";
        notFound.prepare_payload();
        co_await http::async_write(ws.next_layer(), notFound, use_awaitable);
        co_return;
      }
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      co_await ws.async_accept(request, use_awaitable);
      connections.push_back(connection);
      const std::string prefix = "bs-session-id=";
      while (connection->open) {
        beast::flat_buffer message;
        co_await ws.async_read(message, use_awaitable);
        std::string text = beast::buffers_to_string(message.data());
        onText(text);
        if (text.rfind(prefix, 0) == 0 && isSession(text.substr(prefix.size()))) connection->verified = true;
      }
    } catch (const std::exception&) {
      // the client went away or broke the protocol: forget the connection
    }
    connection->open = false;
    connections.remove(connection);
  }

  net::awaitable<void> Accept() {
    while (true) {
      tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
      if (tls) {
        auto connection = std::make_shared<SocketConnection<beast::ssl_stream<beast::tcp_stream>>>(
            beast::tcp_stream(std::move(socket)), *tls);
        net::co_spawn(ioc, Serve(connection), net::detached);
      } else {
        auto connection = std::make_shared<SocketConnection<beast::tcp_stream>>(std::move(socket));
        net::co_spawn(ioc, Serve(connection), net::detached);
      }
    }
  }

  // Runs fn on the server thread and waits for its answer.
  int OnServerThread(std::function<int()> fn) {
    std::promise<int> result;
    net::post(ioc, [&] { result.set_value(fn()); });
    return result.get_future().get();
  }
};

EventSocketServer::EventSocketServer(const std::string& host, int port, const std::string& certFile,
                                     const std::string& keyFile, SessionCheck isSession, TextLog onText)
    : impl_(std::make_unique<Impl>()) {
  impl_->isSession = std::move(isSession);
  impl_->onText = std::move(onText);
  if (!certFile.empty()) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(certFile);
    impl_->tls->use_private_key_file(keyFile, ssl::context::pem);
  }
  tcp::endpoint endpoint(net::ip::make_address(host), static_cast<unsigned short>(port));
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  net::co_spawn(impl_->ioc, impl_->Accept(), net::detached);
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

EventSocketServer::~EventSocketServer() {
  impl_->ioc.stop();
  impl_->thread.join();
}

int EventSocketServer::port() const { return impl_->port; }

int EventSocketServer::Push(const std::string& text) {
  return impl_->OnServerThread([&] {
    int delivered = 0;
    for (auto& connection : impl_->connections) {
      if (!connection->verified || !connection->open) continue;
      connection->Send(text);
      ++delivered;
    }
    return delivered;
  });
}

int EventSocketServer::DropAll() {
  return impl_->OnServerThread([&] {
    int dropped = 0;
    for (auto& connection : impl_->connections) {
      connection->Drop();
      ++dropped;
    }
    return dropped;
  });
}

}  // namespace biostar_sim

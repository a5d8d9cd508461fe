/*
 * Runs a WebSocket server on one background thread and lets other threads push text to its clients
 * or cut them off. The constructor binds the port and starts the thread, whose accept loop hands
 * each socket to the plain or the TLS path. Push and DropAll post their work to that thread and
 * wait, so they walk the connection list there and need no lock.
 */
#include "EventSocketServer.h"

#include <utility>  // asio's awaitable uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>

#include "EventSocketImpl.h"

namespace biostar_sim {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

net::awaitable<void> Accept(EventSocketServer::Impl& impl) {
  while (true) {
    tcp::socket socket = co_await impl.acceptor.async_accept(net::use_awaitable);
    if (impl.tls) ServeSecureConnection(impl, std::move(socket));
    else ServePlainConnection(impl, std::move(socket));
  }
}

// Runs fn on the server thread and waits for its answer.
int OnServerThread(EventSocketServer::Impl& impl, const std::function<int()>& fn) {
  // fn and result are captured by reference, which holds because this call blocks until the value
  // is set. Called from the server thread itself, it would wait forever.
  std::promise<int> result;
  net::post(impl.ioc, [&] { result.set_value(fn()); });
  return result.get_future().get();
}

}  // namespace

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
  // Port 0 lets the system choose, so the real number is read back after the bind.
  impl_->port = impl_->acceptor.local_endpoint().port();
  net::co_spawn(impl_->ioc, Accept(*impl_), net::detached);
  // Started last, when callbacks, TLS and acceptor are all set up.
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

EventSocketServer::~EventSocketServer() {
  // The thread uses impl_, so it must have ended before impl_ is destroyed.
  impl_->ioc.stop();
  impl_->thread.join();
}

int EventSocketServer::port() const { return impl_->port; }

int EventSocketServer::Push(const std::string& text) {
  return OnServerThread(*impl_, [&] {
    int delivered = 0;
    for (auto& connection : impl_->connections) {
      // Skipped connections are not counted either: three open ones, one of them unverified, give
      // 2.
      if (!connection->verified || !connection->open) continue;
      connection->Send(text);
      ++delivered;
    }
    return delivered;
  });
}

int EventSocketServer::DropAll() {
  return OnServerThread(*impl_, [&] {
    int dropped = 0;
    for (auto& connection : impl_->connections) {
      connection->Drop();
      ++dropped;
    }
    return dropped;
  });
}

}  // namespace biostar_sim

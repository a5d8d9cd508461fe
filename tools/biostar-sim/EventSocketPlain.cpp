/*
 * Wraps an accepted socket in a shared connection and spawns Serve, whose coroutine keeps it alive
 * after the return.
 */
#include "EventSocketServe.h"

namespace biostar_sim {

void ServePlainConnection(EventSocketServer::Impl& impl, boost::asio::ip::tcp::socket socket) {
  using namespace event_socket;
  auto connection = std::make_shared<SocketConnection<PlainStream>>(std::move(socket));
  net::co_spawn(impl.ioc, Serve(impl, connection), net::detached);
}

}  // namespace biostar_sim

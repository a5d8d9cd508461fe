/*
 * Spawns Serve over a TLS stream; impl.tls must hold a context by then, because it is dereferenced
 * here.
 */
#include "EventSocketServe.h"

namespace biostar_sim {

void ServeSecureConnection(EventSocketServer::Impl& impl, boost::asio::ip::tcp::socket socket) {
  using namespace event_socket;
  auto connection = std::make_shared<SocketConnection<SecureStream>>(beast::tcp_stream(std::move(socket)), *impl.tls);
  net::co_spawn(impl.ioc, Serve(impl, connection), net::detached);
}

}  // namespace biostar_sim

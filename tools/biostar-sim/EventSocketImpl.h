#pragma once
// The insides of EventSocketServer, shared by its plain and its TLS half. Each half instantiates the WebSocket
// templates for one stream type only, in a file of its own, so that the two compile side by side.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "EventSocketServer.h"

namespace biostar_sim {

struct Connection {
  virtual ~Connection() = default;
  virtual void Send(const std::string& text) = 0;
  virtual void Drop() = 0;
  bool verified = false;
  bool open = true;
};

struct EventSocketServer::Impl {
  boost::asio::io_context ioc;
  std::optional<boost::asio::ssl::context> tls;
  boost::asio::ip::tcp::acceptor acceptor{ioc};
  std::list<std::shared_ptr<Connection>> connections;  // touched on the server thread only
  SessionCheck isSession;
  TextLog onText;
  std::thread thread;
  int port = 0;
};

// The two halves: serve one accepted connection on the server thread until it ends.
void ServePlainConnection(EventSocketServer::Impl& impl, boost::asio::ip::tcp::socket socket);
void ServeSecureConnection(EventSocketServer::Impl& impl, boost::asio::ip::tcp::socket socket);

}  // namespace biostar_sim

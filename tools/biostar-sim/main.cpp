// biostar-sim: a BioStar 2 server for the tests and the demo: REST on one port, the event WebSocket on a
// second; see Usage() for the calls.

#include <httplib.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "BioStarSim.h"
#include "EventSocketServer.h"
#include "ListenPort.h"
#include "SeedData.h"
#include "StopSignals.h"
#include "platform/shell/CodePage.h"

namespace {

// Starts from the built-in data and swaps in whole collections from the file, without merging
// rows: {"doors": []} leaves no doors and keeps the users. An empty path gives the built-in data
// alone. Unreadable files, invalid JSON and wrong shapes throw, and main turns that into exit code
// 2.
biostar_sim::Json LoadData(const std::string& path) {
  biostar_sim::Json data = biostar_sim::SeedData();
  if (path.empty()) return data;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto given = biostar_sim::Json::parse(text.str());
  if (!given.is_object()) throw std::runtime_error(path + ": a JSON object of collections is expected");
  for (const auto& [name, rows] : given.items()) {
    // A misspelt name such as "door" is refused here; otherwise it would add a collection and
    // leave the built-in doors in place.
    if (!data.contains(name) || !rows.is_array())
      throw std::runtime_error(path + ": \"" + name + "\" is not a collection array");
    data[name] = rows;
  }
  return data;
}

}  // namespace

// Sets up in a fixed order: options, data, REST routes and port, event socket, then serving. Exit
// code 2 means unusable data or an unusable certificate, 1 a listener that cannot be set up.
int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  using namespace biostar_sim;

  CLI::App app{"Simulated BioStar 2 server (REST and event WebSocket) for the tests and the demo."};
  app.footer(Usage());
  std::string host = "127.0.0.1", dataFile, certFile, keyFile;
  int port = 0, wsPort = 0;
  SimOptions options;
  app.add_option("--host", host, "address to listen on")->capture_default_str();
  app.add_option("--port", port, "REST port; 0 picks a free one (printed as the first line)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--ws-port", wsPort, "event WebSocket port; 0 picks a free one (printed as the second line)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--login-id", options.loginId, "the login id that the server accepts")->capture_default_str();
  app.add_option("--password", options.password, "the password that the server accepts");
  app.add_option("--data", dataFile, "JSON object whose arrays replace the built-in collections")
      ->check(CLI::ExistingFile);
  auto* cert = app.add_option("--cert", certFile, "PEM certificate: serve https and wss")->check(CLI::ExistingFile);
  app.add_option("--key", keyFile, "PEM private key of --cert")->check(CLI::ExistingFile)->needs(cert);
  // Each option needs the other, so testing certFile alone later is enough to choose between TLS
  // and plain.
  cert->needs("--key");
  CLI11_PARSE(app, argc, argv);

  Json data;
  try {
    data = LoadData(dataFile);
  } catch (const std::exception& e) {
    std::cerr << "biostar-sim: " << e.what() << "\n";
    return 2;
  }

  // Done before the event socket starts its thread, because on POSIX a new thread inherits its
  // creator's signal mask.
  simcommon::BlockStopSignals();

  // Declared before server and socket, so it is destroyed after them; the socket's callbacks refer
  // to it.
  BioStarSim sim(options, std::move(data));
  std::unique_ptr<httplib::Server> server;
  if (certFile.empty()) server = std::make_unique<httplib::Server>();
  else server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  if (!server->is_valid()) {
    std::cerr << "biostar-sim: cannot use the certificate " << certFile << "\n";
    return 2;
  }
  sim.InstallRoutes(*server);
  server->set_keep_alive_timeout(1);
  // Replies go out in more than one write: without this, kept-alive calls wait for a delayed ACK each.
  server->set_tcp_nodelay(true);
  server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "biostar-sim: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });

  // The options take effect when the socket is created, so they must be set before the bind.
  server->set_socket_options(simcommon::ExclusivePortOptions);
  // bind_to_any_port returns the port and bind_to_port only success, so both become one number,
  // with -1 for failure.
  int bound = port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "biostar-sim: " << simcommon::ListenFailure(host, port) << "\n";
    return 1;
  }
  std::unique_ptr<EventSocketServer> socket;
  try {
    socket = std::make_unique<EventSocketServer>(
        host, wsPort, certFile, keyFile, [&sim](const std::string& session) { return sim.IsSession(session); },
        [&sim](const std::string& text) { sim.RecordSocketText(text); });
  } catch (const std::exception& e) {
    std::cerr << "biostar-sim: cannot listen for the event WebSocket on " << host << ":" << wsPort << ": " << e.what()
              << "\n";
    return 1;
  }
  sim.SetEventSocket(socket.get());
  // Printed once both ports are bound, REST first; endl flushes, so a process reading through a
  // pipe gets them at once.
  std::cout << bound << "\n" << socket->port() << std::endl;

  simcommon::ServeUntilStopSignal([&server] { server->listen_after_bind(); }, [&server] { server->stop(); });
  return 0;
}

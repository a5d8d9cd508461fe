// cloud-sim: a simulator of the maker's cloud service for the tests and the demo (see SimServer.h for its
// control calls). Prints the port it listens on as its first line and serves until SIGTERM or SIGINT.

#include <iostream>

#include <CLI/CLI.hpp>

#include "ListenPort.h"
#include "SimServer.h"
#include "StopSignals.h"
#include "platform/shell/CodePage.h"

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  CLI::App app{"Simulator of the cloud service: heartbeats, e-mail relay, remote requests, variables, versions"};
  std::string host = "127.0.0.1";
  int port = 0;
  cloudsim::SimOptions options{"", "", "", "V.3.3.0", ""};
  app.add_option("--host", host, "address to listen on")->capture_default_str();
  app.add_option("--port", port, "port to listen on (0 picks a free one)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--user", options.user, "the Basic authentication user name")->required();
  app.add_option("--password", options.password, "the Basic authentication password")->required();
  app.add_option("--base-path", options.basePath, "path in front of every call (empty: none)");
  app.add_option("--latest-version", options.latestVersion, "latest version offered")->capture_default_str();
  app.add_option("--update-text", options.updateText, "update text of the latest version");
  CLI11_PARSE(app, argc, argv);

  simcommon::BlockStopSignals();

  cloudsim::SimServer server(options);
  const int bound = server.Bind(host, port);
  if (bound <= 0) {
    std::cerr << "cloud-sim: " << simcommon::ListenFailure(host, port) << "\n";
    return 1;
  }
  std::cout << bound << std::endl;

  simcommon::ServeUntilStopSignal([&server] { server.Listen(); }, [&server] { server.Stop(); });
  return 0;
}

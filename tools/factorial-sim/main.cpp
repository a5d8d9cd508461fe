// factorial-sim: serves the Factorial calls of the product on loopback; see Usage() for the paths.

#include <httplib.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "FactorialSim.h"
#include "FactorialSimServer.h"
#include "ListenPort.h"
#include "StopSignals.h"
#include "platform/shell/CodePage.h"

namespace {

// Reads in binary mode so that the JSON reaches the parser byte for byte. An empty file gives an
// empty string, which LoadEmployees then has to judge. The exception for an unreadable file is
// caught in main, which turns it into exit status 2.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  using namespace factorial_sim;

  CLI::App app{"Simulated Factorial HR API for the tests, the demo and anyone trying the product."};
  app.footer(Usage());
  std::string host = "127.0.0.1";
  int port = 0;
  Options options;
  std::string clientId, clientSecret, redirectUri, employeesFile;
  // The values set here and below are the defaults: an option left out leaves its variable
  // untouched, and capture_default_str shows the value in --help.
  long tokenTtl = 3600;
  int employeeCount = 10;
  int replyDelayMs = 0;
  app.add_option("--host", host, "address to listen on")->capture_default_str();
  app.add_option("--port", port, "port to listen on; 0 picks a free one (printed as the first line)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--api-key", options.apiKeys, "an account authenticated by this API key (repeatable)");
  app.add_option("--client-id", clientId, "OAuth2 client id (enables the OAuth2 account)");
  app.add_option("--client-secret", clientSecret, "OAuth2 client secret")->needs("--client-id");
  app.add_option("--redirect-uri", redirectUri, "the registered OAuth2 redirect URI (default: any)")
      ->needs("--client-id");
  app.add_option("--token-ttl", tokenTtl, "seconds an access token stays valid")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  // The option's handle is kept because --employees-file excludes it. Only an --employees given on
  // the command line conflicts with the file; the default of 10 does not count as given.
  auto* generated = app.add_option("--employees", employeeCount, "number of generated employees")
                        ->check(CLI::NonNegativeNumber)
                        ->capture_default_str();
  app.add_option("--employees-file", employeesFile,
                 "JSON file with the employees: an array, or an object with \"data\"")
      ->check(CLI::ExistingFile)
      ->excludes(generated);
  app.add_option("--reply-delay-ms", replyDelayMs,
                 "every answer to the product waits this long, as a distant server's would (the /__sim paths do not)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // The macro returns from main on a parse error and on --help, so the code below sees only values
  // that passed the checks above.
  CLI11_PARSE(app, argc, argv);

  // The OAuth2 account exists only with a client id. An empty redirectUri is passed on as it is
  // and stands for any redirect URI.
  if (!clientId.empty()) options.oauth = OAuthClient{clientId, clientSecret, redirectUri};
  options.tokenTtl = std::chrono::seconds(tokenTtl);

  std::vector<Json> employees;
  // The employees are made or loaded before a port is bound, so bad data ends the program with
  // status 2 and no port line on standard output.
  try {
    employees = employeesFile.empty() ? FactorialSim::GeneratedEmployees(employeeCount)
                                      : FactorialSim::LoadEmployees(ReadWholeFile(employeesFile));
  } catch (const std::exception& e) {
    std::cerr << "factorial-sim: " << employeesFile << ": " << e.what() << "\n";
    return 2;
  }

  // Comes before the server starts its threads, because a new thread inherits the signal mask of
  // the thread that creates it.
  simcommon::BlockStopSignals();

  // Declared before the server and therefore destroyed after it: the routes work on this object by
  // reference.
  FactorialSim sim(std::move(options), std::move(employees));
  httplib::Server server;
  InstallRoutes(server, sim);
  // Idle keep-alive connections hold a worker until this passes, and so delay a stop.
  server.set_keep_alive_timeout(1);
  // A reply goes out in more than one write: without this, a kept-alive client waits for a delayed ACK
  // (about 40 ms) on every call.
  server.set_tcp_nodelay(true);
  // A client posting a long queue keeps one connection, as it would with the real service.
  server.set_keep_alive_max_count(100000);
  // The handler is installed only for a real delay. It returns Unhandled so that the request still
  // goes on to its route, and the sleep occupies one worker thread for its whole length.
  if (replyDelayMs > 0)
    server.set_pre_routing_handler([replyDelayMs](const httplib::Request& req, httplib::Response&) {
      if (!req.path.starts_with("/__sim")) std::this_thread::sleep_for(std::chrono::milliseconds(replyDelayMs));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  // The log goes to standard error, which keeps standard output for the port number alone.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "factorial-sim: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });

  // Has to be set before the bind calls below, since httplib applies the socket options while it
  // creates the socket.
  server.set_socket_options(simcommon::ExclusivePortOptions);
  // Brings two kinds of result into one: bind_to_any_port returns the chosen port or a negative
  // number, bind_to_port only true or false. With --port 8080, bound is 8080 on success and -1 on
  // failure.
  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "factorial-sim: " << simcommon::ListenFailure(host, port) << "\n";
    return 1;
  }
  // std::endl flushes, so a program reading this through a pipe gets the port at once, and by then
  // the port is already bound.
  std::cout << bound << std::endl;

  // listen_after_bind blocks while the server runs, so stopping it is handed over as a second
  // function.
  simcommon::ServeUntilStopSignal([&server] { server.listen_after_bind(); }, [&server] { server.stop(); });
  return 0;
}

#pragma once
// The HTTP face of the cloud-service simulator: checks Basic authentication, answers the service's calls under
// the base path (none by default) in the reply envelope, logs every call, and takes the control and inspection
// calls of the tests under /__sim/:
//   GET    /__sim/requests    every call as {method, path, authenticated, content_type, accept, accept_charset,
//                             body}, body as received
//   GET    /__sim/mailbox     every mail the relay was asked to send
//   GET    /__sim/heartbeats  every heartbeat, "info" decoded
//   GET    /__sim/variables   the variables per installation ("id/aplicacio")
//   POST   /__sim/override    {"path"?, "count"?, "http_status"?, "body"? (text) | "reply"? (JSON)}: the next
//                             count calls (all while unset) to path (any when unset) get that answer instead
//   DELETE /__sim/override    drops every override
//   POST   /__sim/latest      {"version", "actualitzacio"}: the latest version and its update text

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "CloudService.h"

namespace cloudsim {

struct SimOptions {
  std::string user;
  std::string password;
  std::string basePath;
  std::string latestVersion;
  std::string updateText;
};

class SimServer {
 public:
  explicit SimServer(SimOptions options);
  // Binds host:port (0 picks a free port) and returns the port.
  int Bind(const std::string& host, int port);
  // Serves until Stop.
  void Listen();
  void Stop();

 private:
  struct Override {
    std::optional<std::string> path;
    int remaining = -1;  // -1: until dropped
    int httpStatus = 200;
    std::string body;
  };

  void Routes();
  void ServeCall(const httplib::Request& request, httplib::Response& response);
  std::optional<Override> TakeOverride(const std::string& path);
  void Record(const httplib::Request& request, bool authenticated);

  SimOptions options_;
  std::string expectedAuthorization_;
  CloudService cloud_;
  httplib::Server server_;
  std::mutex mutex_;
  json requests_ = json::array();
  std::vector<Override> overrides_;
};

}  // namespace cloudsim

#pragma once
// The REST face of the BioStar 2 simulator (cpp-httplib): the server's calls under /api/ with the
// "bs-session-id" header and the "Response" envelope, a time-and-attendance echo under /tna/, and the
// control and inspection calls of the tests under /__sim/ (see Usage()).

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>

#include "EventSocketServer.h"
#include "SeedData.h"

namespace biostar_sim {

struct SimOptions {
  std::string loginId = "admin";
  std::string password = "admin";
};

// The --help text of the calls and switches.
std::string Usage();

class BioStarSim {
 public:
  BioStarSim(SimOptions options, Json data);

  void InstallRoutes(httplib::Server& server);
  // Where pushed events go; set before serving.
  void SetEventSocket(EventSocketServer* socket) { socket_ = socket; }

  bool IsSession(const std::string& session);
  // A text that a WebSocket client sent, for the request log.
  void RecordSocketText(const std::string& text);

 private:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Logs the call, applies the fault switch and the session check, then runs the handler under the lock.
  Handler Api(Handler handler, bool needsSession = true);
  void Record(const httplib::Request& request);

  void Login(const httplib::Request& request, httplib::Response& response);
  Json SearchEvents(const Json& query) const;

  SimOptions options_;
  Json data_;
  Json requests_ = Json::array();
  std::set<std::string> sessions_;
  std::string fault_;  // "" or one of the switch names of Usage()
  int nextId_ = 5000;
  EventSocketServer* socket_ = nullptr;
  std::mutex mutex_;
};

}  // namespace biostar_sim

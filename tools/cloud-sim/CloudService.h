#pragma once
// The cloud service's calls as the simulator answers them, with the state they keep: heartbeats, upgrade
// infos, variables, queued requests per installation, the latest version and a mailbox of every mail the relay
// was asked to send. Thread-safe: the HTTP server calls it from several threads.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace cloudsim {

using json = nlohmann::ordered_json;

struct Reply {
  int httpStatus = 200;
  json body;  // always the envelope {"result": ..., ...}
};

class CloudService {
 public:
  CloudService(std::string latestVersion, std::string updateText);

  // One call: path relative to the base path, the request body as received. Unknown paths are 404, bodies
  // that are not a JSON object of texts or lack a member are answered with result false and status 400.
  Reply Handle(std::string_view path, std::string_view body);

  void SetLatest(std::string version, std::string updateText);
  json Heartbeats() const;
  json Mailbox() const;
  json Variables() const;

  static Reply Ok(json members = json::object());
  static Reply Refused(int status, std::string_view message, int httpStatus = 200);

 private:
  Reply KeepAlive(const json& body);
  Reply KeepAliveFull(const json& body);
  Reply UpgradeInfo(const json& body);
  Reply SendEmailToClient(const json& body);
  Reply SendEmail(const json& body);
  Reply GestionarPeticions(const json& body);
  Reply AfegirPeticions(const json& body);
  Reply VariableRead(const json& body);
  Reply VariableWrite(const json& body);
  Reply UltimaVersio(const json& body);

  mutable std::mutex mutex_;
  std::string latestVersion_;
  std::string updateText_;
  json heartbeats_ = json::array();
  json upgradeInfos_ = json::array();
  json mailbox_ = json::array();
  json variables_ = json::object();  // installation key -> {name: value}
  json pending_ = json::object();    // installation key -> request set
  json contacts_ = json::object();   // installation key -> last heartbeat's contact address
};

}  // namespace cloudsim

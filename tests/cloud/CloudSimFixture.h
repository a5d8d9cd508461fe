#pragma once
// A cloud-sim started with the credentials of the test's deployment file ($QTA_DEPLOYMENT, so a
// TestEnvironment must exist first), with that file's [cloud] base_url pointed at it, and the sim's
// inspection and control calls over real HTTP.

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Deployment.h"
#include "common/HttpClient.h"
#include "tests/support/TestSupport.h"

namespace qta::test {

// Sets (or, with nothing, removes) key of [section] in a deployment file, keeping every other line.
inline void SetDeploymentValue(const std::string& iniPath, std::string_view section, std::string_view key,
                               const std::optional<std::string>& value) {
  std::istringstream in(ReadFile(iniPath));
  std::string out, line, current;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) current = line.substr(1, line.find(']') - 1);
    if (current == section && line.starts_with(key) && line.find('=') != std::string::npos) {
      found = true;
      if (!value) continue;
      line = std::string(key) + " = " + *value;
    }
    out += line + "\n";
  }
  if (!found) throw std::runtime_error(iniPath + " has no [" + std::string(section) + "] " + std::string(key));
  WriteFile(iniPath, out);
}

class CloudSim {
 public:
  using json = nlohmann::ordered_json;

  explicit CloudSim(const std::vector<std::string>& extraArgs = {}) : sim_("cloud-sim", Arguments(extraArgs)) {
    SetDeploymentValue(deployment::FilePath(), "cloud", "base_url", sim_.url());
  }

  Simulator& sim() { return sim_; }
  std::string url() const { return sim_.url(); }

  // GET /__sim/<what>: requests, mailbox, heartbeats, variables.
  json Inspect(std::string_view what) { return json::parse(Call("GET", "/__sim/" + std::string(what), "").body); }
  // The body of the last call to path, as received.
  std::string LastBody(std::string_view path) {
    const json requests = Inspect("requests");
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if ((*it)["path"] == path) return (*it)["body"].get<std::string>();
    throw std::runtime_error("no call to " + std::string(path));
  }
  size_t CallCount(std::string_view path) {
    size_t count = 0;
    for (const auto& request : Inspect("requests")) count += request["path"] == path;
    return count;
  }
  // POST /__sim/override: {"path"?, "count"?, "http_status"?, "body"? | "reply"?}.
  void Override(const json& control) { Control("POST", "/__sim/override", control); }
  void Control(const std::string& method, const std::string& path, const json& body) {
    http::Response response = Call(method, path, body.dump());
    if (response.status != 200) throw std::runtime_error("cloud-sim refused " + path + ": " + response.body);
  }

 private:
  static std::vector<std::string> Arguments(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--user", deployment::Get("cloud", "user"), "--password",
                                  deployment::Get("cloud", "password")};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return args;
  }

  http::Response Call(const std::string& method, const std::string& path, const std::string& body) {
    http::Request request;
    request.method = method;
    request.url = sim_.url() + path;
    if (!body.empty()) {
      request.headers = {{"Content-Type", "application/json"}};
      request.body = body;
    }
    return client_.Perform(request);
  }

  Simulator sim_;
  http::HttpClient client_;
};

}  // namespace qta::test

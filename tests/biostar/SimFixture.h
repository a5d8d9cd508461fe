#pragma once
// biostar-sim for one test: started on free ports (REST on the first line it prints, the event WebSocket on
// the second), with helpers for its control and inspection calls under /__sim/, and ErrorOf for the calls
// that are expected to fail.

#include <gtest/gtest.h>
#include <httplib.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "biostar/JsonValues.h"
#include "tests/support/TestSupport.h"

namespace biostar_test {

using qta::Json;

// The message of what the call raised; "(no error)" when it raised nothing.
inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class SimFixture {
 public:
  // caFile: the certificate that a TLS simulator (--cert) serves, for the control calls.
  explicit SimFixture(const std::vector<std::string>& args = {}, const std::string& caFile = "")
      : sim_("biostar-sim", WithCredentials(args)) {
    auto second = sim_.process().ReadLine();
    if (!second) throw std::runtime_error("biostar-sim printed no WebSocket port");
    wsPort_ = std::stoi(*second);
    if (caFile.empty()) {
      control_ = std::make_unique<httplib::ClientImpl>("127.0.0.1", sim_.port());
    } else {
      auto tls = std::make_unique<httplib::SSLClient>("127.0.0.1", sim_.port());
      tls->set_ca_cert_path(caFile.c_str());
      control_ = std::move(tls);
    }
  }

  std::string port() const { return std::to_string(sim_.port()); }
  std::string wsPort() const { return std::to_string(wsPort_); }

  Json Requests() { return Json::parse(Checked(control_->Get("/__sim/requests"))); }
  // The requests of that method whose path starts with the prefix.
  std::vector<Json> RequestsTo(const std::string& method, const std::string& pathPrefix) {
    std::vector<Json> found;
    for (const Json& request : Requests())
      if (request["method"] == method && request["path"].get<std::string>().rfind(pathPrefix, 0) == 0)
        found.push_back(request);
    return found;
  }
  void Fault(const std::string& mode) {
    Checked(control_->Post("/__sim/fault", Json{{"mode", mode}}.dump(), "application/json"));
  }
  void SetData(const std::string& collection, const Json& rows) {
    Checked(control_->Put("/__sim/data/" + collection, rows.dump(), "application/json"));
  }
  Json Data(const std::string& collection) { return Json::parse(Checked(control_->Get("/__sim/data/" + collection))); }
  int Push(const Json& event) {
    return Json::parse(Checked(control_->Post("/__sim/push_event", event.dump(), "application/json")))["delivered"];
  }
  int PushRaw(const std::string& text) {
    return Json::parse(Checked(control_->Post("/__sim/push_event?raw=1", text, "text/plain")))["delivered"];
  }
  int DropSockets() { return Json::parse(Checked(control_->Post("/__sim/ws_drop")))["dropped"]; }

  static constexpr const char* kLogin = "admin";
  static constexpr const char* kPassword = "s3cret";

 private:
  static std::vector<std::string> WithCredentials(std::vector<std::string> args) {
    bool hasPassword = false;
    for (const auto& arg : args) hasPassword |= arg == "--password";
    if (!hasPassword) args.insert(args.end(), {"--password", kPassword});
    args.insert(args.end(), {"--login-id", kLogin});
    return args;
  }
  static std::string Checked(const httplib::Result& result) {
    if (!result) throw std::runtime_error("biostar-sim control call failed: " + httplib::to_string(result.error()));
    if (result->status >= 300) throw std::runtime_error("biostar-sim control call answered " + result->body);
    return result->body;
  }

  qta::test::Simulator sim_;
  int wsPort_ = 0;
  std::unique_ptr<httplib::ClientImpl> control_;
};

}  // namespace biostar_test

/*
 * Puts the cloud service behind an HTTP server and adds control routes under /__sim to inspect and
 * steer it. Any other POST is recorded, checked for Basic authorization and the base path, then
 * answered by a matching override or else by cloud_. Bind must come before Listen, which serves
 * until Stop. mutex_ guards the request log and the overrides, while cloud_ does its own locking.
 */
#include "SimServer.h"

#include "ListenPort.h"
#include "common/Encoding.h"

namespace cloudsim {
namespace {

void SendJson(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

}  // namespace

// Later initializers read options_, since the parameter has been moved from; options_ must
// therefore be declared ahead of them in the class.
SimServer::SimServer(SimOptions options)
    : options_(std::move(options)),
      expectedAuthorization_("Basic " + qta::enc::Base64Encode(options_.user + ":" + options_.password)),
      cloud_(options_.latestVersion, options_.updateText) {
  Routes();
}

int SimServer::Bind(const std::string& host, int port) {
  // Set before the bind, as httplib applies them when it creates the socket.
  server_.set_socket_options(simcommon::ExclusivePortOptions);
  // A reply goes out in more than one write: without this, the second call on a kept-alive connection waits
  // for a delayed ACK (about 40 ms), and every punch run's heartbeat makes two.
  server_.set_tcp_nodelay(true);
  // Both branches give the bound port, or -1 on failure.
  if (port == 0) return server_.bind_to_any_port(host.c_str());
  return server_.bind_to_port(host.c_str(), port) ? port : -1;
}

void SimServer::Listen() { server_.listen_after_bind(); }

void SimServer::Stop() { server_.stop(); }

void SimServer::Routes() {
  server_.Get("/__sim/requests", [this](const httplib::Request&, httplib::Response& response) {
    // Held through the dump, because requests_ is passed by reference.
    std::lock_guard lock(mutex_);
    SendJson(response, 200, requests_);
  });
  server_.Get("/__sim/mailbox", [this](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, cloud_.Mailbox());
  });
  server_.Get("/__sim/heartbeats", [this](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, cloud_.Heartbeats());
  });
  server_.Get("/__sim/variables", [this](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, cloud_.Variables());
  });
  server_.Post("/__sim/override", [this](const httplib::Request& request, httplib::Response& response) {
    json control = json::parse(request.body, nullptr, false);
    if (control.is_discarded() || !control.is_object())
      return SendJson(response, 400, {{"error", "not a JSON object"}});
    // Without "path" the entry fits any call; without "count" it stays until deleted. "reply" is
    // JSON and wins over "body", which is sent as given and need not be JSON.
    Override entry;
    if (control.contains("path")) entry.path = control["path"].get<std::string>();
    entry.remaining = control.value("count", -1);
    entry.httpStatus = control.value("http_status", 200);
    entry.body = control.contains("reply") ? control["reply"].dump() : control.value("body", std::string());
    std::lock_guard lock(mutex_);
    overrides_.push_back(entry);
    SendJson(response, 200, {{"ok", true}});
  });
  server_.Delete("/__sim/override", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    overrides_.clear();
    SendJson(response, 200, {{"ok", true}});
  });
  server_.Post("/__sim/latest", [this](const httplib::Request& request, httplib::Response& response) {
    json control = json::parse(request.body, nullptr, false);
    if (control.is_discarded() || !control.is_object())
      return SendJson(response, 400, {{"error", "not a JSON object"}});
    cloud_.SetLatest(control.value("version", std::string()), control.value("actualitzacio", std::string()));
    SendJson(response, 200, {{"ok", true}});
  });
  // Handlers are tried in the order of registration, so this catch-all must stay behind the other
  // POST routes.
  server_.Post(".*",
               [this](const httplib::Request& request, httplib::Response& response) { ServeCall(request, response); });
}

void SimServer::ServeCall(const httplib::Request& request, httplib::Response& response) {
  const bool authenticated = request.get_header_value("Authorization") == expectedAuthorization_;
  // Recorded before the checks below, so refused calls show up in the log too.
  Record(request, authenticated);
  if (!authenticated) {
    response.set_header("WWW-Authenticate", "Basic realm=\"cloud\"");
    const Reply refused = CloudService::Refused(401, "Unauthorized", 401);
    return SendJson(response, refused.httpStatus, refused.body);
  }
  // The slash keeps "/apix/send_email" out when the base path is "/api". The substr below drops
  // only the base path, so "/api/send_email" becomes "/send_email", the form used by the operation
  // table and by overrides.
  const std::string prefix = options_.basePath + "/";
  if (!request.path.starts_with(prefix)) {
    const Reply missing = CloudService::Refused(404, "Not Found", 404);
    return SendJson(response, missing.httpStatus, missing.body);
  }
  const std::string path = request.path.substr(options_.basePath.size());
  // Comes after the checks, so a rejected call does not use up an override. A canned answer skips
  // cloud_, and nothing is stored there.
  if (auto canned = TakeOverride(path)) {
    response.status = canned->httpStatus;
    response.set_content(canned->body, "application/json");
    return;
  }
  const Reply reply = cloud_.Handle(path, request.body);
  SendJson(response, reply.httpStatus, reply.body);
}

std::optional<SimServer::Override> SimServer::TakeOverride(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = overrides_.begin(); it != overrides_.end(); ++it) {
    // The oldest matching entry wins, so an unlimited one hides later entries for the same path.
    if (it->path && *it->path != path) continue;
    Override taken = *it;
    // A count of 2 drops to 1 and the entry stays, then to 0 and it is erased; a negative count is
    // never lowered. The copy is taken first because the erase invalidates the iterator.
    if (it->remaining > 0 && --it->remaining == 0) overrides_.erase(it);
    return taken;
  }
  return std::nullopt;
}

void SimServer::Record(const httplib::Request& request, bool authenticated) {
  json entry = {{"method", request.method},
                {"path", request.path},
                {"authenticated", authenticated},
                {"content_type", request.get_header_value("Content-Type")},
                {"accept", request.get_header_value("Accept")},
                {"accept_charset", request.get_header_value("Accept-Charset")},
                {"body", request.body}};
  std::lock_guard lock(mutex_);
  requests_.push_back(entry);
}

}  // namespace cloudsim

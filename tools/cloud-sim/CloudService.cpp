/*
 * Answers the cloud service's calls from memory. Handle looks the path up in a table, parses the
 * body, takes the lock and runs the operation, which checks its members before it changes the
 * stored state. Contacts, variables and queued requests are keyed by id and application, so a
 * heartbeat's contact address decides where a later mail goes, and requests queued by one call are
 * fetched by another. A bad member is thrown as BadRequest and becomes a reply in Handle.
 */
#include "CloudService.h"

#include <initializer_list>
#include <map>
#include <regex>
#include <stdexcept>

#include "common/Encoding.h"

namespace cloudsim {
namespace {

// A call the service refuses: answered with result false and status 400.
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called first by each operation, so that Text can read these members without an exception that
// Handle does not catch. An empty text passes; the first name that is absent or not a text is the
// one reported.
void Require(const json& body, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto it = body.find(name);
    if (it == body.end()) throw BadRequest(std::string("missing member \"") + name + "\"");
    if (!it->is_string()) throw BadRequest(std::string("member \"") + name + "\" is not a text");
  }
}

std::string Text(const json& body, const char* name) { return body.at(name).get<std::string>(); }

// Joins id and application, such as "7/app". AfegirPeticions passes id_client and the others
// id_license, so equal ids meet under the same key.
std::string Installation(const json& body, const char* idMember) {
  return Text(body, idMember) + "/" + Text(body, "aplicacio");
}

// The form the client must send: local time with milliseconds and an offset or Z.
void RequireDateTime(const json& body, const char* name) {
  // Checks the shape, not the calendar: after the date, "T08:00:00.000+01:00" matches and
  // "T08:00:00+01:00" does not. Static, so the pattern is compiled once.
  static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
  if (!std::regex_match(Text(body, name), form)) throw BadRequest(std::string("\"") + name + "\" is not a date-time");
}

std::string DecodeBase64(const json& body, const char* name) {
  auto decoded = qta::enc::Base64Decode(Text(body, name));
  if (!decoded) throw BadRequest(std::string("\"") + name + "\" is not Base64");
  return *decoded;
}

}  // namespace

CloudService::CloudService(std::string latestVersion, std::string updateText)
    : latestVersion_(std::move(latestVersion)), updateText_(std::move(updateText)) {}

Reply CloudService::Ok(json members) {
  // result goes in first and ordered_json keeps that order; a member named result would replace
  // it.
  json body = {{"result", true}};
  for (auto& [name, value] : members.items()) body[name] = value;
  return {200, body};
}

Reply CloudService::Refused(int status, std::string_view message, int httpStatus) {
  // status is the code inside the envelope; httpStatus is separate and stays 200 unless the caller
  // says otherwise, so a bad body gives HTTP 200 with status 400.
  return {httpStatus, {{"result", false}, {"status", status}, {"message", std::string(message)}}};
}

Reply CloudService::Handle(std::string_view path, std::string_view text) {
  using Operation = Reply (CloudService::*)(const json&);
  static const std::map<std::string, Operation, std::less<>> operations = {
      {"/aplicacio_client/keep_alive", &CloudService::KeepAlive},
      {"/aplicacio_client/keep_alive_i_versio_2", &CloudService::KeepAliveFull},
      {"/aplicacio_client/upgrade_info", &CloudService::UpgradeInfo},
      {"/send_email_to_aplicacio_client", &CloudService::SendEmailToClient},
      {"/send_email", &CloudService::SendEmail},
      {"/gestionar_peticions", &CloudService::GestionarPeticions},
      {"/afegir_peticions", &CloudService::AfegirPeticions},
      {"/aplicacio_client/variable_read", &CloudService::VariableRead},
      {"/aplicacio_client/variable_write", &CloudService::VariableWrite},
      {"/ultima_versio", &CloudService::UltimaVersio},
  };
  auto operation = operations.find(path);
  if (operation == operations.end()) return Refused(404, "Not Found", 404);
  // With exceptions off, invalid JSON comes back as a discarded value.
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return Refused(400, "the body is not a JSON object");
  try {
    // Held for the whole operation, so an operation must not call SetLatest or the getters: they
    // lock the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    return (this->*operation->second)(body);
  } catch (const BadRequest& e) {
    return Refused(400, e.what());
  }
}

Reply CloudService::KeepAlive(const json& body) {
  Require(body, {"id_license", "aplicacio", "next_datetime"});
  RequireDateTime(body, "next_datetime");
  json heartbeat = body;
  heartbeat["path"] = "/aplicacio_client/keep_alive";
  heartbeats_.push_back(heartbeat);
  return Ok({{"message", "keep alive stored"}});
}

Reply CloudService::KeepAliveFull(const json& body) {
  Require(body, {"id_license", "aplicacio", "versio", "actual_datetime", "next_datetime", "info"});
  RequireDateTime(body, "actual_datetime");
  RequireDateTime(body, "next_datetime");
  json heartbeat = body;
  heartbeat["info"] = DecodeBase64(body, "info");
  heartbeat["path"] = "/aplicacio_client/keep_alive_i_versio_2";
  const std::string installation = Installation(body, "id_license");
  // The newest full heartbeat decides the contact: one without email_contact removes the earlier
  // address. The type check comes before the first store, so a refused call leaves nothing behind.
  if (body.contains("email_contact")) {
    Require(body, {"email_contact"});
    contacts_[installation] = body["email_contact"];
  } else {
    contacts_.erase(installation);
  }
  heartbeats_.push_back(heartbeat);
  return Ok({{"message", "keep alive stored"}});
}

Reply CloudService::UpgradeInfo(const json& body) {
  Require(body, {"id_license", "aplicacio", "info"});
  json info = body;
  info["info"] = DecodeBase64(body, "info");
  upgradeInfos_.push_back(info);
  return Ok({{"message", "info stored"}});
}

Reply CloudService::SendEmailToClient(const json& body) {
  Require(body, {"id_license", "aplicacio", "subject", "body"});
  const std::string installation = Installation(body, "id_license");
  // Without a known contact the mail is still recorded, with an empty "to"; SendEmail refuses an
  // empty recipient instead.
  json mail = {{"path", "/send_email_to_aplicacio_client"},
               {"to", contacts_.value(installation, "")},
               {"id_license", body["id_license"]},
               {"aplicacio", body["aplicacio"]},
               {"subject", body["subject"]},
               {"body", body["body"]}};
  mailbox_.push_back(mail);
  return Ok({{"message", "e-mail sent"}});
}

Reply CloudService::SendEmail(const json& body) {
  Require(body, {"to", "subject", "body"});
  if (Text(body, "to").empty()) throw BadRequest("no recipient");
  mailbox_.push_back(
      {{"path", "/send_email"}, {"to", body["to"]}, {"subject", body["subject"]}, {"body", body["body"]}});
  return Ok({{"message", "e-mail sent"}});
}

Reply CloudService::GestionarPeticions(const json& body) {
  Require(body, {"id_license", "aplicacio"});
  auto pending = pending_.find(Installation(body, "id_license"));
  if (pending == pending_.end()) return Ok({{"message", "no requests"}});
  // Handed out once: the installation carries them out now.
  const std::string requests = pending->dump();
  pending_.erase(pending);
  return Ok({{"peticions", qta::enc::Base64Encode(requests)}});
}

Reply CloudService::AfegirPeticions(const json& body) {
  Require(body, {"id_client", "aplicacio", "peticions"});
  json requests = json::parse(DecodeBase64(body, "peticions"), nullptr, false);
  if (requests.is_discarded() || !requests.is_object()) throw BadRequest("\"peticions\" is not a JSON object");
  // A new key yields null, which becomes an object below, so even an empty request set leaves an
  // entry. Names merge, the later value winning: {"a":1} then {"a":2,"b":3} queues {"a":2,"b":3},
  // and the reply carries the whole queue.
  json& queued = pending_[Installation(body, "id_client")];
  if (!queued.is_object()) queued = json::object();
  for (auto& [name, value] : requests.items()) queued[name] = value;
  return Ok({{"peticions", qta::enc::Base64Encode(queued.dump())}});
}

Reply CloudService::VariableRead(const json& body) {
  Require(body, {"id_license", "aplicacio", "variable"});
  // find, unlike operator[], keeps a read from creating an entry. The 404 goes into the envelope,
  // under HTTP 200.
  auto installation = variables_.find(Installation(body, "id_license"));
  if (installation == variables_.end() || !installation->contains(Text(body, "variable")))
    return Refused(404, "Variable not found");
  return Ok({{"valor", (*installation)[Text(body, "variable")]}});
}

Reply CloudService::VariableWrite(const json& body) {
  Require(body, {"id_license", "aplicacio", "variable", "valor"});
  variables_[Installation(body, "id_license")][Text(body, "variable")] = body["valor"];
  return Ok({{"message", "variable stored"}});
}

Reply CloudService::UltimaVersio(const json& body) {
  Require(body, {"aplicacio"});
  // One row, whatever the application asked for; json::array is spelled out because nlohmann may
  // read bare braces as an object.
  return Ok({{"rows",
              json::array(
                  {{{"aplicacio", body["aplicacio"]}, {"versio", latestVersion_}, {"actualitzacio", updateText_}}})}});
}

void CloudService::SetLatest(std::string version, std::string updateText) {
  // One lock for both, so a reply never pairs the new version with the old text.
  std::lock_guard lock(mutex_);
  latestVersion_ = std::move(version);
  updateText_ = std::move(updateText);
}

json CloudService::Heartbeats() const {
  // The copy is made while the lock is held, so the caller can read it without locking.
  std::lock_guard lock(mutex_);
  return heartbeats_;
}

json CloudService::Mailbox() const {
  std::lock_guard lock(mutex_);
  return mailbox_;
}

json CloudService::Variables() const {
  std::lock_guard lock(mutex_);
  return variables_;
}

}  // namespace cloudsim

/*
 * Sends the product's calls to the cloud service as JSON and turns each reply into text, a flag or
 * out values. The public operations build a flat object of strings and hand it to ExecuteRequest,
 * which adds the credentials, performs the call and returns the reply once its "result" is true.
 * Failures climb back as exceptions: most operations put their own prefix before the message,
 * while the variable calls replace it. GestionarPeticions goes further and acts on the reply,
 * mailing the log files it asks for through SendLogMail. The credentials are read once, at
 * construction, and shared by all calls.
 */
#include "cloud/apiNorvaneKeepAlive.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cloud/CloudDateTime.h"
#include "cloud/CloudReply.h"
#include "cloud/LogFileMail.h"
#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "common/Encoding.h"
#include "common/SettingsKeys.h"

namespace qta {

namespace {

using json = nlohmann::ordered_json;
using Members = std::initializer_list<std::pair<std::string_view, std::string_view>>;

constexpr std::string_view kSection = "cloud";
constexpr std::string_view kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr std::string_view kAcceptCharset = "utf-8, *;q=0.8";

// Each path is appended directly to base_url, so a base_url that ends in a slash would give a
// double one.
constexpr std::string_view kPathKeepAlive = "/aplicacio_client/keep_alive";
constexpr std::string_view kPathKeepAliveFull = "/aplicacio_client/keep_alive_i_versio_2";
constexpr std::string_view kPathUpgradeInfo = "/aplicacio_client/upgrade_info";
constexpr std::string_view kPathSendEmailToClient = "/send_email_to_aplicacio_client";
constexpr std::string_view kPathSendEmail = "/send_email";
constexpr std::string_view kPathGestionarPeticions = "/gestionar_peticions";
constexpr std::string_view kPathAfegirPeticions = "/afegir_peticions";
constexpr std::string_view kPathVariableRead = "/aplicacio_client/variable_read";
constexpr std::string_view kPathVariableWrite = "/aplicacio_client/variable_write";
constexpr std::string_view kPathUltimaVersio = "/ultima_versio";

// Members holds views only, some of them into strings built inside the caller's braces. Those
// strings live until the call is over, so every value is copied into the object here. The members
// keep the order in which they are listed.
json Object(Members members) {
  json body = json::object();
  for (const auto& [name, value] : members) body[std::string(name)] = std::string(value);
  return body;
}

// Compact, every value a JSON string with standard escaping; text that is not UTF-8 is refused.
std::string Text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::strict); }

// Runs step; any failure leaves with prefix directly in front of its message.
template <typename Step>
auto WithPrefix(std::string_view prefix, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const CloudCallError& e) {
    throw CloudCallError(std::string(prefix) + e.what(), e.status());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(prefix) + e.what());
  }
}

// Decimal with an optional sign, within 32 bits.
int ParseInt32(std::string_view text) {
  // A leading plus is removed by hand because from_chars accepts only a minus. "+5" gives 5, but
  // "+-5" would then pass as -5, so that pair is refused explicitly. The end test refuses trailing
  // characters, as in "12a", and 2147483648 fails with a range error.
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || (digits.starts_with('-') && text.starts_with('+')) || error != std::errc() ||
      end != digits.data() + digits.size())
    throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

// The parameter what names the reply member in the message, so the undecodable content itself is
// not repeated there.
std::string DecodeBase64Text(std::string_view encoded, std::string_view what) {
  auto decoded = enc::Base64Decode(encoded);
  if (!decoded) throw std::runtime_error("\"" + std::string(what) + "\" is not Base64");
  return *decoded;
}

// The request set a gestionar_peticions reply carries, or nothing when its "peticions" is missing or empty.
std::optional<json> RequestSet(const json& reply) {
  auto member = reply.find("peticions");
  // A JSON null counts as missing; it has to be caught here because ReplyText raises for anything
  // but a string or a number.
  if (member == reply.end() || member->is_null()) return std::nullopt;
  const std::string encoded = cloud::ReplyText(reply, "peticions");
  if (encoded.empty()) return std::nullopt;
  // The member holds Base64 of a JSON text, so it is decoded and then parsed as a document of its
  // own. Bad Base64, bad JSON and a document other than an object all raise, unlike an absent set.
  json requests = cloud::ParseReply(DecodeBase64Text(encoded, "peticions"));
  if (!requests.is_object()) throw std::runtime_error("\"peticions\" is not a JSON object");
  return requests;
}

// "[LOG]a@b.c" is mailed to a@b.c; a name without "]" names the recipient whole.
std::string LogRecipient(const std::string& name) {
  auto bracket = name.find(']');
  return bracket == std::string::npos ? name : name.substr(bracket + 1);
}

// dump() would put quotes around a string, and they would become part of the file name. Other
// kinds have no plain text form and are taken as JSON, so the number 12 gives "12".
std::string ElementText(const json& element) {
  return element.is_string() ? element.get<std::string>() : element.dump();
}

}  // namespace

TDM_apiNorvaneKeepAlive::TDM_apiNorvaneKeepAlive() { BasicAuth(); }

void TDM_apiNorvaneKeepAlive::BasicAuth() {
  WithPrefix("ERROR BasicAuth:", [&] {
    // The pair is kept for the life of the object, so changed credentials need a new instance,
    // whereas base_url and ca_file are looked up again for each request.
    credentials_ = {deployment::Get(kSection, "user"), deployment::Get(kSection, "password")};
  });
}

// Always leaves by raising CloudCallError with the status. A JSON body is repeated in the message;
// bytes in it that are not UTF-8 are replaced, since a strict dump would raise its own error and
// lose the status.
void TDM_apiNorvaneKeepAlive::RESTRequestHTTPProtocolError(const http::Response& response) {
  json content;
  try {
    content = cloud::ParseReply(response.body);
  } catch (const std::runtime_error&) {
    // A body that is not JSON (an HTML error page) still reports its status rather than a parser message.
    throw CloudCallError("HTTPProtocolError = HTTP " + std::to_string(response.status), response.status);
  }
  throw CloudCallError("HTTPProtocolError = " + content.dump(-1, ' ', false, json::error_handler_t::replace),
                       response.status);
}

TDM_apiNorvaneKeepAlive::json TDM_apiNorvaneKeepAlive::ExecuteRequest(std::string_view method, std::string_view path,
                                                                      const std::string& body) {
  try {
    // A fresh request every time: nothing of an earlier call is sent again.
    http::Request request;
    request.url = deployment::Get(kSection, "base_url") + std::string(path);
    request.method = std::string(method);
    request.headers = {{"Accept", std::string(kAccept)}, {"Accept-Charset", std::string(kAcceptCharset)}};
    // An empty body sends neither content nor a Content-Type header.
    if (!body.empty()) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = body;
    }
    request.basicAuth = credentials_;
    if (auto caFile = deployment::Find(kSection, "ca_file")) request.caFile = *caFile;

    const http::Response response = RESTClient.Perform(request);
    // The status is tested before the body is parsed, so an error page is reported by its status
    // instead of as bad JSON.
    if (response.status >= 400) RESTRequestHTTPProtocolError(response);
    json reply = cloud::ParseReply(response.body);
    // A call can be answered normally and still be declined in the reply. That raises a plain
    // runtime_error made of the reply's "status" and "message", such as "x: y", and a reply
    // lacking either raises for the missing member instead.
    if (!cloud::ReplyBoolean(reply, "result"))
      throw std::runtime_error(cloud::ReplyText(reply, "status") + ": " + cloud::ReplyText(reply, "message"));
    return reply;
  } catch (const CloudCallError&) {
    throw;
  } catch (const http::TransportError& e) {
    throw CloudCallError(e.what(), std::nullopt);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

std::string TDM_apiNorvaneKeepAlive::KeepAlive(std::string_view _id_license, std::string_view _aplicacio,
                                               TDateTime _next_dh) {
  return WithPrefix("ERROR POST-> apiNorvaneKeepAlive./aplicacio_client/keep_alive:", [&] {
    const json body = Object({{"id_license", _id_license},
                              {"aplicacio", _aplicacio},
                              {"next_datetime", cloud::CloudNextBeatText(_next_dh)}});
    return ExecuteRequest("POST", kPathKeepAlive, Text(body)).dump();
  });
}

std::string TDM_apiNorvaneKeepAlive::KeepAlive(std::string_view _id_license, std::string_view _aplicacio,
                                               std::string_view _versio, TDateTime _next_dh) {
  // Without a contact "email_contact" is left out, while "info" is still sent, as the encoding of
  // an empty text. The prefix comes from the full form, so none is added here.
  return KeepAlive(_id_license, _aplicacio, _versio, "", _next_dh, "");
}

std::string TDM_apiNorvaneKeepAlive::KeepAlive(std::string_view _id_license, std::string_view _aplicacio,
                                               std::string_view _versio,
                                               std::string_view _send_email_if_service_not_working, TDateTime _next_dh,
                                               std::string_view _info) {
  return WithPrefix("ERROR POST-> apiNorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:", [&] {
    const std::string actual = cloud::CloudNowText();
    const std::string next = cloud::CloudNextBeatText(_next_dh);
    // The free text travels as Base64, so it may hold bytes that are not UTF-8; the strict dump in
    // Text would refuse them in a plain member.
    const std::string info = enc::Base64Encode(_info);
    json body = Object({{"id_license", _id_license},
                        {"aplicacio", _aplicacio},
                        {"versio", std::string(_versio) + " (x64)"},
                        {"actual_datetime", actual},
                        {"next_datetime", next},
                        {"info", info}});
    if (!_send_email_if_service_not_working.empty())
      body["email_contact"] = std::string(_send_email_if_service_not_working);
    return ExecuteRequest("POST", kPathKeepAliveFull, Text(body)).dump();
  });
}

std::string TDM_apiNorvaneKeepAlive::KeepAliveAplicacio(std::string_view _id_license, std::string_view _aplicacio,
                                                        std::string_view _info) {
  return WithPrefix("ERROR POST-> apiNorvaneKeepAlive./aplicacio_client/upgrade_info:", [&] {
    const json body =
        Object({{"id_license", _id_license}, {"aplicacio", _aplicacio}, {"info", enc::Base64Encode(_info)}});
    return ExecuteRequest("POST", kPathUpgradeInfo, Text(body)).dump();
  });
}

bool TDM_apiNorvaneKeepAlive::SendEmail(std::string_view _id_license, std::string_view _aplicacio,
                                        std::string_view _subject, std::string_view _body, std::string& error) {
  return WithPrefix("ERROR POST-> apiNorvaneKeepAlive.send_email_to_aplicacio:", [&] {
    const json body =
        Object({{"id_license", _id_license}, {"aplicacio", _aplicacio}, {"subject", _subject}, {"body", _body}});
    // ExecuteRequest has already raised for a false "result", so this second reading gives true.
    return cloud::ReplyBoolean(ExecuteRequest("POST", kPathSendEmailToClient, Text(body)), "result");
  });
}

bool TDM_apiNorvaneKeepAlive::SendEmail(std::string_view _emails, std::string_view _subject, std::string_view _body,
                                        std::string& error) {
  return WithPrefix("ERROR POST-> apiNorvaneKeepAlive.send_email:", [&] {
    const json body = Object({{"to", _emails}, {"subject", _subject}, {"body", _body}});
    return cloud::ReplyBoolean(ExecuteRequest("POST", kPathSendEmail, Text(body)), "result");
  });
}

// Four arguments select the SendEmail overload that takes addresses; the one with five writes to
// the installation's contact. The client id is used only in the subject. A file that was not found
// is still mailed, as a not-found text, and does not count as a failure.
void TDM_apiNorvaneKeepAlive::SendLogMail(std::string_view recipient, std::string_view fileName,
                                          std::string_view clientId, std::string_view pathLogs) {
  WithPrefix("ERROR on \"Get Log File and Send eMail\"=", [&] {
    const cloud::LogMail mail = cloud::BuildLogMail(pathLogs, fileName, clientId);
    std::string error;
    SendEmail(recipient, mail.subject, mail.body, error);
  });
}

std::string TDM_apiNorvaneKeepAlive::GestionarPeticions(std::string_view _id_license, std::string_view _aplicacio,
                                                        std::string_view _path_logs) {
  return WithPrefix("ERROR on \"Gestionar Peticions\"=", [&] {
    const json body = Object({{"id_license", _id_license}, {"aplicacio", _aplicacio}});
    const json reply = ExecuteRequest("POST", kPathGestionarPeticions, Text(body));
    std::string replyText = reply.dump();
    // Without a log folder the requests are not even decoded; the caller gets the reply and may
    // handle them itself.
    if (_path_logs.empty()) return replyText;
    const std::optional<json> requests = RequestSet(reply);
    if (!requests) return replyText;
    for (const auto& [name, value] : requests->items()) {
      // Names without "[LOG" are skipped, so other kinds of request stay visible to the caller in
      // the returned text.
      if (name.find("[LOG") == std::string::npos) continue;
      const std::string recipient = LogRecipient(name);
      // One name may ask for a single file or for an array of files, each sent as its own mail.
      // The first mail that fails ends the loop, and the message then carries three prefixes:
      // those of "Gestionar Peticions", "Get Log File and Send eMail" and send_email.
      if (value.is_array()) {
        for (const json& element : value) SendLogMail(recipient, ElementText(element), _id_license, _path_logs);
      } else {
        SendLogMail(recipient, ElementText(value), _id_license, _path_logs);
      }
    }
    return replyText;
  });
}

std::string TDM_apiNorvaneKeepAlive::AfegirPeticions(std::string_view _id_client, std::string_view _aplicacio,
                                                     std::string_view _peticions) {
  return WithPrefix("ERROR on \"Afegir Peticions\"=", [&] {
    // This request identifies the installation as "id_client", where the others use "id_license".
    // The requests are Base64 in both directions, encoded here and decoded from the reply below.
    const json body =
        Object({{"id_client", _id_client}, {"aplicacio", _aplicacio}, {"peticions", enc::Base64Encode(_peticions)}});
    const json reply = ExecuteRequest("POST", kPathAfegirPeticions, Text(body));
    return DecodeBase64Text(cloud::ReplyText(reply, "peticions"), "peticions");
  });
}

std::string TDM_apiNorvaneKeepAlive::VariableRead(std::string_view _id_license, std::string_view _aplicacio,
                                                  std::string_view _name, std::string& _value) {
  try {
    const json body = Object({{"id_license", _id_license}, {"aplicacio", _aplicacio}, {"variable", _name}});
    const json reply = ExecuteRequest("POST", kPathVariableRead, Text(body));
    // _value is assigned only once the reply has been accepted and "valor" read, so a failed call
    // leaves it as it was.
    _value = cloud::ReplyText(reply, "valor");
    return reply.dump();
  } catch (const std::exception&) {
    // The cause is replaced, not prefixed, so callers see neither the inner message nor an HTTP
    // status.
    throw std::runtime_error("ERROR on reading Variable \"" + std::string(_name) + "\"");
  }
}

std::string TDM_apiNorvaneKeepAlive::VariableRead(std::string_view _id_license, std::string_view _aplicacio,
                                                  std::string_view _name, int& _value,
                                                  std::string_view resultat_si_error) {
  std::string result;
  try {
    std::string text;
    // result is filled before the number is parsed. With "abc" as the stored text and "30" as the
    // fallback, _value becomes 30 and the reply is still returned; if the call itself fails,
    // result stays empty.
    result = VariableRead(_id_license, _aplicacio, _name, text);
    _value = ParseInt32(text);
  } catch (const std::exception&) {
    if (resultat_si_error.empty()) throw std::runtime_error("ERROR on reading Variable \"" + std::string(_name) + "\"");
    // This runs outside the try block, so a fallback that is not an integer raises the message of
    // ParseInt32.
    _value = ParseInt32(resultat_si_error);
  }
  return result;
}

std::string TDM_apiNorvaneKeepAlive::VariableWrite(std::string_view _id_license, std::string_view _aplicacio,
                                                   std::string_view _name, std::string_view _value) {
  try {
    const json body =
        Object({{"id_license", _id_license}, {"aplicacio", _aplicacio}, {"variable", _name}, {"valor", _value}});
    return ExecuteRequest("POST", kPathVariableWrite, Text(body)).dump();
  } catch (const std::exception&) {
    throw std::runtime_error("ERROR on writing Variable \"" + std::string(_name) + "\"");
  }
}

bool TDM_apiNorvaneKeepAlive::UltimaVersio(std::string_view _aplicacio, std::string& _version,
                                           std::string& _actualitzacio) {
  return WithPrefix("ERROR POST-> apiNorvaneKeepAlive.ultima_versio:", [&] {
    const json reply = ExecuteRequest("POST", kPathUltimaVersio, Text(Object({{"aplicacio", _aplicacio}})));
    // The version comes from the local settings, not from the reply, and is an empty text when the
    // setting does not exist.
    std::string version = TAPIRegistry::GetString(App().AppSettingsFolder, keys::Version);
    auto rows = reply.find("rows");
    // front() on an empty array is undefined, so the shape of "rows" is checked before the first
    // row is read.
    if (rows == reply.end() || !rows->is_array() || rows->empty())
      throw std::runtime_error("the reply has no \"rows\"");
    std::string update = cloud::ReplyText(rows->front(), "actualitzacio");
    const bool result = cloud::ReplyBoolean(reply, "result");
    // The out values change only when the whole reply was read.
    _version = std::move(version);
    _actualitzacio = std::move(update);
    return result;
  });
}

}  // namespace qta

#pragma once
// TDM_apiNorvaneKeepAlive: the client of the maker's cloud service (JSON over HTTP(S) with HTTP Basic
// authentication): the heartbeat, the e-mail relay, the remote requests (log files mailed on demand),
// named variables and the latest version. Base URL, user and password come from [cloud] base_url, user and
// password of qta-deployment.ini; an optional [cloud] ca_file names the certificates to trust.
//
// Every operation is synchronous and fails by raising std::runtime_error whose what() is the product's
// message (the operation's prefix directly followed by the inner message). The password never appears in a
// message. One instance per program; calls must not overlap.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/DateTime.h"
#include "common/HttpClient.h"

namespace qta {

// A call the cloud service did not take: no answer came (no status), or it answered outside 2xx (its status).
// Other failures (an answer that says no, a reply that is not JSON) are plain std::runtime_error.
class CloudCallError : public std::runtime_error {
 public:
  CloudCallError(const std::string& message, std::optional<long> status)
      : std::runtime_error(message), status_(status) {}
  std::optional<long> status() const { return status_; }

 private:
  std::optional<long> status_;
};

class TDM_apiNorvaneKeepAlive {
 public:
  // Runs DataModuleCreate: reads the credentials; raises "ERROR BasicAuth:" + the inner message.
  TDM_apiNorvaneKeepAlive();
  TDM_apiNorvaneKeepAlive(const TDM_apiNorvaneKeepAlive&) = delete;
  TDM_apiNorvaneKeepAlive& operator=(const TDM_apiNorvaneKeepAlive&) = delete;

  // Heartbeats; each returns the reply as compact JSON text.
  std::string KeepAlive(std::string_view _id_license, std::string_view _aplicacio, TDateTime _next_dh);
  std::string KeepAlive(std::string_view _id_license, std::string_view _aplicacio, std::string_view _versio,
                        TDateTime _next_dh);
  // The full form: "email_contact" goes out only when _send_email_if_service_not_working is not empty.
  std::string KeepAlive(std::string_view _id_license, std::string_view _aplicacio, std::string_view _versio,
                        std::string_view _send_email_if_service_not_working, TDateTime _next_dh,
                        std::string_view _info);
  std::string KeepAliveAplicacio(std::string_view _id_license, std::string_view _aplicacio, std::string_view _info);

  // The e-mail relay: to the installation's own contact, or to the addresses _emails. Both return true; every
  // failure is raised, so error is left as passed.
  bool SendEmail(std::string_view _id_license, std::string_view _aplicacio, std::string_view _subject,
                 std::string_view _body, std::string& error);
  bool SendEmail(std::string_view _emails, std::string_view _subject, std::string_view _body, std::string& error);

  // Asks for the requests held for the installation and, when _path_logs (ending in "/") is given, carries out
  // the log-file requests before returning the reply as compact JSON text.
  std::string GestionarPeticions(std::string_view _id_license, std::string_view _aplicacio,
                                 std::string_view _path_logs);
  // Queues requests (a JSON object as text) for an installation; returns the decoded "peticions" of the reply.
  std::string AfegirPeticions(std::string_view _id_client, std::string_view _aplicacio, std::string_view _peticions);

  // Named variables. The integer form falls back to resultat_si_error (when not empty) if the call fails or the
  // value is not a 32-bit decimal integer; it then returns the text form's reply, or "" when the call failed.
  std::string VariableRead(std::string_view _id_license, std::string_view _aplicacio, std::string_view _name,
                           std::string& _value);
  std::string VariableRead(std::string_view _id_license, std::string_view _aplicacio, std::string_view _name,
                           int& _value, std::string_view resultat_si_error);
  std::string VariableWrite(std::string_view _id_license, std::string_view _aplicacio, std::string_view _name,
                            std::string_view _value);

  // The latest version: _version is the setting "version" of the settings folder, _actualitzacio the update
  // text of the reply's first row. Returns true (a false reply raises).
  bool UltimaVersio(std::string_view _aplicacio, std::string& _version, std::string& _actualitzacio);

 private:
  using json = nlohmann::ordered_json;

  void BasicAuth();
  // POSTs body to the base URL + path and returns the reply once its "result" reads true.
  json ExecuteRequest(std::string_view method, std::string_view path, const std::string& body);
  [[noreturn]] static void RESTRequestHTTPProtocolError(const http::Response& response);
  void SendLogMail(std::string_view recipient, std::string_view fileName, std::string_view clientId,
                   std::string_view pathLogs);

  http::HttpClient RESTClient;
  http::BasicAuth credentials_;
};

}  // namespace qta

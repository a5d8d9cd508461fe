// The live events of a BioStar 2 client, in a file of their own: only a program that opens the WebSocket
// channel links its code, the heaviest of the build.
#include "biostar/QTA_API.h"

#include "common/Json.h"

namespace qta {

void TDM_QTAAPI::EventsActivate(bool isHTTPS, const std::string& t_ip, const std::string& t_port,
                                TSocketEvent procedure_event) {
  EventsActivate(isHTTPS, t_ip, t_port, std::move(procedure_event), nullptr);
}

void TDM_QTAAPI::EventsActivate(bool isHTTPS, const std::string& t_ip, const std::string& t_port,
                                TSocketEvent procedure_event, TSocketConnectionStatus procedure_sccs) {
  ipeWSC->Close();
  EventChannel::Options options;
  options.tls = isHTTPS;
  options.host = t_ip;
  options.port = t_port;
  options.target = "/wsapi";
  options.caFile = caFile;
  options.timeout = timeout;

  // Both run on the channel's reader thread, with their own copies of the callbacks.
  auto onStatus = [procedure_sccs](int code, const std::string& event, const std::string& description) {
    if (procedure_sccs) procedure_sccs(code, event + " (" + std::to_string(code) + ") " + description);
  };
  auto onText = [procedure_event, procedure_sccs](const std::string& text) {
    try {
      if (!json::NestsWithin(text)) throw std::runtime_error("the event is " + json::TooDeepText());
      if (procedure_event) procedure_event(Json::parse(text));
    } catch (const std::exception& e) {
      if (procedure_sccs) procedure_sccs(-1, std::string("WebSocketClient Error [-1] ") + e.what());
    }
  };
  try {
    ipeWSC->Open(options, "bs-session-id=" + bs_session_id_, onText, onStatus);
  } catch (const EventChannelError& e) {
    throw BioStarError("WebSocketClient Connection Error [StatusCode=" + std::to_string(e.code()) + "] " + e.what());
  }
  OnSocketEvent = std::move(procedure_event);
  OnSocketClientConnectionStatus = std::move(procedure_sccs);
  try {
    Api("POST", "events/start", "{}");
  } catch (...) {
    ipeWSC->Close();
    throw;
  }
}

void TDM_QTAAPI::EventsDeactivate() {
  if (ipeWSC->Connected()) {
    try {
      Api("POST", "events/stop", "{}");
    } catch (...) {
      ipeWSC->Close();
      throw;
    }
  }
  // Also reclaims the reader thread of a channel that the server has already dropped.
  ipeWSC->Close();
}

bool TDM_QTAAPI::EventsConnected() const { return ipeWSC->Connected(); }

}  // namespace qta

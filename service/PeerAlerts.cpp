/*
 * Turns the failure counts stored for each peer into at most one mail per peer and run.
 * SendPeerAlerts reads the mail settings once and hands every stored health record to Alert, which
 * compares the failure count with the peer's alerted flag. That flag in the database carries the
 * state from one run to the next: it changes after the mail call returns, so an exception there
 * leaves the same mail due.
 */
#include "service/PeerAlerts.h"

#include <algorithm>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"

namespace qta {
namespace {

struct AlertSettings {
  bool enabled = false;
  std::string addresses;
  int threshold = 1;
};

AlertSettings ReadAlertSettings(TAPIRegistry& settings) {
  AlertSettings alert;
  try {
    alert.enabled = keys::BoolOrDefault(settings, keys::SendEmailOnConnectionLost);
  } catch (const std::exception&) {
    alert.enabled = false;  // unreadable counts as unticked, as for the other mails
  }
  // Outside both try blocks: an exception here ends the whole pass with one error line.
  alert.addresses = settings.ReadString(keys::EmailsOnConnectionLost);
  try {
    // At least 1: with 0, a peer with no failures would already count as down.
    alert.threshold = std::max(1, keys::IntegerOrDefault(settings, keys::AlertAfterFailedRuns));
  } catch (const std::exception&) {
    alert.threshold = keys::DefaultOf(keys::AlertAfterFailedRuns);
  }
  return alert;
}

// The peer as an administrator knows it.
std::string PeerName(TAPIRegistry& settings, const std::string& peer) {
  if (peer == TdmDDBB::FactorialPeer) return "Factorial (" + settings.ReadString(keys::AccountUrl(1)) + ")";
  // Any other peer is a terminal number as text; stoi throws on anything else, which costs only
  // this peer its alert.
  const int n = std::stoi(peer);
  return "Terminal " + peer + " (" + settings.ReadString(keys::TerminalIp(n)) + ":" +
         settings.ReadString(keys::TerminalPort(n)) + ")";
}

// A peer's error text goes into an HTML body.
std::string Html(const std::string& text) {
  std::string out;
  // One pass over the input, so an inserted ampersand is not escaped again: "<" gives "&lt;", not
  // "&amp;lt;".
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void Alert(TAppService& host, TAPIRegistry& settings, TdmDDBB& db, TDM_apiNorvaneKeepAlive& cloud,
           const AlertSettings& alert, const TdmDDBB::PeerHealth& health) {
  // With a threshold of 3, counts 1 and 2 stay silent and 3 is due. Comparing with >= keeps it due
  // at 4 if the mail at 3 failed.
  const bool down = !health.alerted && health.consecutiveFailures >= alert.threshold;
  const bool back = health.alerted && health.consecutiveFailures == 0;
  if (!down && !back) return;
  // A terminal taken off the list since is nobody's concern.
  if (health.peer != TdmDDBB::FactorialPeer && settings.ReadString(keys::TerminalIp(std::stoi(health.peer))).empty())
    return;
  if (!alert.enabled) {
    // Turned off while it was down: no mail is owed for its return any more.
    if (back) db.SetPeerAlerted(health.peer, false);
    return;
  }
  const std::string name = PeerName(settings, health.peer);
  // The flag stays as it was, so the warning returns each run while the change is still due.
  if (alert.addresses.empty()) {
    host.GuardarLog("No mail on \"" + name + "\": " + std::string(keys::EmailsOnConnectionLost) + " is empty",
                    JournalPriority::Warning);
    return;
  }
  const std::string subject = "Biostar 2 to Factorial - " + name + (down ? " not reached" : " reached again");
  const std::string body =
      down ? fmt::format(
                 "<p><b><u>{} not reached</u></b><br>{} punch runs in a row failed to reach it; the last at "
                 "{}:<br>{}</p>",
                 Html(name), health.consecutiveFailures, health.lastAt, Html(health.lastError))
           : fmt::format("<p><b><u>{} reached again</u></b><br>at {}</p>", Html(name), health.lastAt);
  std::string error;
  cloud.SendEmail(alert.addresses, subject, body, error);
  // Exactly one of down and back holds here, so this sets the flag on a loss and clears it on a
  // return.
  db.SetPeerAlerted(health.peer, down);
  host.GuardarLog("Send Email to \"" + alert.addresses + "\" on \"" + name +
                  (down ? " not reached" : " reached again") + "\"");
}

}  // namespace

void SendPeerAlerts(TAppService& host, TAPIRegistry& settings, TdmDDBB& db, TDM_apiNorvaneKeepAlive& cloud) {
  try {
    const AlertSettings alert = ReadAlertSettings(settings);
    for (const TdmDDBB::PeerHealth& health : db.PeerHealths()) {
      // Caught per peer, so one failure does not keep the remaining peers from being checked.
      try {
        Alert(host, settings, db, cloud, alert, health);
      } catch (const std::exception& e) {
        host.GuardarLog(
            "ERROR the alert mail on \"" + health.peer + "\" was not sent (the next run tries again): " + e.what(),
            JournalPriority::Error);
      }
    }
  } catch (const std::exception& e) {
    host.GuardarLog(std::string("ERROR the alerts could not be looked at: ") + e.what(), JournalPriority::Error);
  }
}

}  // namespace qta

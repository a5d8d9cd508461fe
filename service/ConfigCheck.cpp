/*
 * Gathers findings about an installation from its stored settings, its site, its terminals, the
 * cloud service and its Factorial accounts, then prints them and returns an exit status. The
 * settings pass walks the registry folder value by value: the name must be known, then the type
 * must fit, then the range is checked, and secrets are decoded last. The probes use those same
 * settings to contact the real peers. Problems travel as Finding entries, so one bad value or one
 * silent terminal does not keep the next from being checked.
 */
#include "service/ConfigCheck.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "common/apiFACTORIAL.h"
#include "platform/registry/Registry.h"
#include "service/CloudCheck.h"
#include "service/ReadSpan.h"
#include "service/SiteCheck.h"

namespace qta::check {
namespace {

// The decimal integer the whole text is, if any.
std::optional<long> Decimal(std::string_view text) {
  // The end pointer must reach the end of the text, so "9922x" and "9922 " give nothing although
  // their digits parse. A number too large for long gives nothing as well, while a leading minus
  // is accepted and left to the caller's range check.
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the bytes lowest first: 10 27 00 00 (hex) gives 0x2710, which is 10000. Missing bytes
// count as zero. The result is signed, so FF FF FF FF becomes -1 and fails the range checks below
// as a negative number.
int32_t Dword(const std::vector<uint8_t>& data) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
  return static_cast<int32_t>(value);
}

// The size matters only for a date-time, which must be exactly the eight bytes of a double. The
// text and number forms are judged by type alone.
bool TypeFits(keys::Form form, uint32_t type, size_t size) {
  switch (form) {
    case keys::Form::Text:
    case keys::Form::ScrambledText: return type == reg::REG_SZ || type == reg::REG_EXPAND_SZ;
    case keys::Form::Integer:
    case keys::Form::Boolean: return type == reg::REG_DWORD;
    case keys::Form::DateTime: return type == reg::REG_BINARY && size == sizeof(double);
  }
  return false;
}

// The range checks of the values whose meaning has limits; nullopt when the value is fine.
std::optional<Finding> ValueFinding(const std::string& folder, const std::string& name, std::string_view pattern,
                                    uint32_t type, const std::vector<uint8_t>& data) {
  const std::string set = "qta-reg set " + folder + " " + name;
  // The comparison uses the key's pattern, not its concrete name, so one branch covers the ports
  // of all numbered terminals.
  if (pattern == "hanvon-api-port-{n}") {
    const std::string text = reg::RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size()));
    const auto port = Decimal(text);
    if (!port || *port < 1 || *port > 65535)
      return Finding{name, "\"" + text + "\" is not a port (1 to 65535)", set + " sz 9922 (the terminal's port)"};
  } else if (pattern == "{n}_tnakey_{c}_url") {
    const std::string text = reg::RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size()));
    static const std::set<std::string, std::less<>> kinds = {"", "io", "in", "out", "start", "end"};
    if (!kinds.contains(text))
      return Finding{name, "\"" + text + "\" is not a punch kind: punches with this code do not reach Factorial",
                     set + " sz io|in|out|start|end, or an empty value for a code without use"};
  } else if (pattern == "{n}_ultim_llegit") {
    const std::string text = reg::RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size()));
    const TDateTime now = Now();
    // The stored time may lead now by one second: with now at 10:00:00, a start time of 10:00:01
    // passes and 10:00:02 is reported. Both sides use the same now, so a clock tick between two
    // readings cannot change the outcome. An empty text is skipped because no read time is stored
    // yet.
    if (!text.empty() && span::StartTimeFrom(text, now) > span::OneSecondAfter(span::TimeText(now)))
      return Finding{name, "\"" + text + "\" is in the future (a clock was ahead): reads begin two hours before now",
                     set + " sz \"yyyy-mm-dd hh:nn:ss\" (the moment the next read starts at)"};
  } else if (pattern == "{T}-timer-periodically-repetitions" && type == reg::REG_DWORD && Dword(data) < 1) {
    return Finding{name, std::to_string(Dword(data)) + " minutes between runs: the task never runs",
                   set + " dword MINUTES (at least 1)"};
  } else if (pattern == "{T}-timer-periodically-start-time" && type == reg::REG_DWORD &&
             (Dword(data) < 0 || Dword(data) > 1439)) {
    // The last valid minute is 23 * 60 + 59 = 1439, that is 23:59; 1440 would already be midnight
    // of the next day.
    return Finding{name, std::to_string(Dword(data)) + " is not a minute of the day",
                   set + " dword MINUTE (0 to 1439)"};
  }
  // Patterns without a branch above have no limits checked here and count as fine.
  return std::nullopt;
}

// What a failed "who am I" of account n means: only a refused credential points at the credential.
Finding AccountFinding(const std::string& folder, int n, const std::string& url, const std::exception& error) {
  const std::string subject = "account " + std::to_string(n) + " (" + url + ")";
  const std::string what = error.what();
  const std::string checkUrl = "check " + keys::AccountUrl(n) + " and the network";
  switch (KindOf(error)) {
    case FactorialErrorKind::NotSent: return {subject, "cannot be reached: " + what, checkUrl};
    case FactorialErrorKind::OutcomeUnknown: return {subject, "did not answer: " + what, checkUrl};
    case FactorialErrorKind::NotNow:
      return {subject, "is busy or in maintenance for now: " + what,
              "nothing to change in the settings; check again later"};
    case FactorialErrorKind::TokenExpired:
      // A 401 looks the same for both kinds of credential, so the stored API key decides the
      // advice: if there is one, it is the key to replace; if it is empty, the account uses OAuth2
      // and has to be authorized again.
      if (!TAPIRegistry::GetString(folder, keys::AccountApiKey(n)).empty())
        return {
            subject, "refuses the account's API key (HTTP 401)",
            "store the API key of this account: qta-reg set " + folder + " " + keys::AccountApiKey(n) + " secret KEY"};
      return {subject, "refuses the account's OAuth2 token (HTTP 401)",
              "authorize the application again in the settings program (Factorial accounts)"};
    // The remaining kinds leave the switch for the general refusal below, which names both the URL
    // and the API key because either may be the cause.
    default: break;
  }
  return {
      subject, "/api/v1/me was refused: " + what,
      "check " + keys::AccountUrl(n) + " (the account's base URL) and its API key (" + keys::AccountApiKey(n) + ")"};
}

}  // namespace

// Gives one line such as: hanvon-api-port-1: "0" is not a port (1 to 65535) -> qta-reg set ...
std::string FindingLine(const Finding& finding) {
  return finding.subject + ": " + finding.problem + " -> " + finding.todo;
}

// One value can yield more than one finding, since the range check and the decoding of a secret
// are separate steps. An unknown name or a wrong type ends the work on that value, and the loop
// goes on with the next.
std::vector<Finding> CheckSettings(const std::string& folder) {
  std::vector<Finding> findings;
  reg::HKEY key = nullptr;
  if (const auto status =
          reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, TAPIRegistry::FolderPath(folder), reg::KEY_READ, &key);
      status != reg::ERROR_SUCCESS) {
    findings.push_back({folder, "the settings cannot be read (" + reg::RegErrorText(status) + ")",
                        "run as root, or import the settings first (qta-reg import)"});
    // The key was not opened, so there is nothing to close on this path.
    return findings;
  }
  // Values are fetched by position until the registry reports the end. The loop itself writes
  // nothing to the folder, so it does not shift the positions it is walking.
  for (uint32_t index = 0;; ++index) {
    std::string name;
    uint32_t type = reg::REG_NONE;
    std::vector<uint8_t> data;
    const auto status = reg::RegEnumValue(key, index, &name, &type, &data);
    if (status == reg::ERROR_NO_MORE_ITEMS) break;
    if (status != reg::ERROR_SUCCESS) {
      findings.push_back({folder, "cannot list the settings (" + reg::RegErrorText(status) + ")", "run as root"});
      // Leaving the loop instead of returning keeps the findings collected so far and still
      // reaches the close of the key.
      break;
    }
    const keys::KeyInfo* info = keys::Find(name);
    if (info == nullptr) {
      findings.push_back({name, "is not a name the product reads (misspelt?)",
                          "see qta-reg keys for the right name; qta-reg del " + folder + " " + name});
      continue;
    }
    // This must come before ValueFinding and the decoding, which both interpret the raw bytes as
    // the form the key is meant to have.
    if (!TypeFits(info->form, type, data.size())) {
      findings.push_back(
          {name, "is stored with the wrong type",
           "qta-reg set " + folder + " " + name + " " + std::string(keys::RegToolType(info->form)) + " VALUE"});
      continue;
    }
    if (auto finding = ValueFinding(folder, name, info->pattern, type, data)) findings.push_back(*finding);
    if (info->form != keys::Form::ScrambledText) continue;
    const std::string stored = reg::RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size()));
    // An empty secret has nothing to decode, so it is not reported as a key problem.
    if (stored.empty()) continue;
    try {
      const std::string clear = TCrypt::DecodeSecret(stored);
      // The check value has a known clear text, so a mismatch shows that the deployment key itself
      // differs. It is tested before the failure marker so that this entry gets the message about
      // the key, not the one about a single secret.
      if (name == keys::CryptCheck && clear != TCrypt::KeyCheckText)
        findings.push_back({name,
                            "the deployment key ([crypt] key of qta-deployment.ini) is not the one the secrets "
                            "were stored with",
                            "restore the deployment file they were stored with, or store every secret again "
                            "(qta-reg set ... secret) after qta-reg del " +
                                folder + " " + name});
      else if (clear == TCrypt::FailureMarker())
        findings.push_back({name, "does not decode with the deployment key ([crypt] key of qta-deployment.ini)",
                            "restore the deployment file it was stored with, or store the secret again: qta-reg set " +
                                folder + " " + name + " secret VALUE"});
    } catch (const std::exception& e) {
      // Catching inside the loop ties the error to this name and lets the remaining values be
      // checked.
      findings.push_back({name, std::string("cannot be decoded: ") + e.what(), "fix the deployment file"});
    }
  }
  reg::RegCloseKey(key);
  return findings;
}

// Terminals are numbered from 1 and the first empty address ends the list: with addresses for 1, 2
// and 4, terminal 4 is not contacted. Settings are read outside the inner try, so an error there
// goes to the caller instead of being blamed on a terminal.
std::vector<Finding> ProbeTerminals(const std::string& folder) {
  std::vector<Finding> findings;
  TAPIRegistry settings(folder, false);
  for (int n = 1;; ++n) {
    const std::string ip = settings.ReadString(keys::TerminalIp(n));
    if (ip.empty()) break;
    const std::string port = settings.ReadString(keys::TerminalPort(n));
    TFaceID terminal;
    try {
      // A connection alone proves little (a firewall may accept it): the terminal must answer a command.
      terminal.Start(ip, port);
      const std::string reply = terminal.Execute("GetEmployeeID()");
      terminal.Stop();
      // An answer without the success mark is thrown so that it shares the finding below with
      // connection errors. The terminal has been stopped by then and the handler stops it again,
      // so Stop has to tolerate a second call, and also a call after a failed Start.
      if (reply.find("result=\"success\"") == std::string::npos) throw std::runtime_error("it answered " + reply);
    } catch (const std::exception& e) {
      terminal.Stop();
      findings.push_back({"terminal " + std::to_string(n) + " (" + ip + ":" + port + ")",
                          std::string("cannot be reached: ") + e.what(),
                          "check that it is on the network, and " + keys::TerminalIp(n) + " and " +
                              keys::TerminalPort(n) + " in " + folder});
    }
  }
  return findings;
}

std::vector<Finding> ProbeAccounts(const std::string& folder) {
  std::vector<Finding> findings;
  TDM_apiFACTORIAL factorial;
  // Runs once, before the first account is asked. An exception here leaves the function, unlike
  // one from a single account's request, which becomes that account's finding.
  factorial.OAuth2();
  const int accounts = keys::AccountCount();
  for (int n = 1; n <= accounts; ++n) {
    const std::string url = TAPIRegistry::GetString(folder, keys::AccountUrl(n));
    try {
      factorial.Get(n, "/api/v1/me", false);
    } catch (const std::exception& e) {
      findings.push_back(AccountFinding(folder, n, url, e));
    }
  }
  return findings;
}

// The stored settings are checked first because the probes depend on them, and the fallback
// messages below refer the reader to "the findings above".
std::vector<Finding> CheckEverything(const std::string& folder) {
  std::vector<Finding> findings = CheckSettings(folder);
  for (Finding& finding : CheckSite(folder)) findings.push_back(std::move(finding));
  try {
    // ProbeTerminals fills its own list, so if it throws, the terminal findings it had gathered
    // are lost and the single entry below stands in for them.
    for (Finding& finding : ProbeTerminals(folder)) findings.push_back(std::move(finding));
  } catch (const std::exception& e) {
    findings.push_back({"terminals", std::string("cannot be listed: ") + e.what(), "see the findings above"});
  }
  // Needs no try of its own: ProbeCloud already turns standard exceptions into findings.
  for (Finding& finding : ProbeCloud(folder)) findings.push_back(std::move(finding));
  try {
    for (Finding& finding : ProbeAccounts(folder)) findings.push_back(std::move(finding));
  } catch (const std::exception& e) {
    findings.push_back({"accounts", std::string("cannot be listed: ") + e.what(), "see the findings above"});
  }
  return findings;
}

// Printing starts only after all the checks have ended. The return value serves as an exit status:
// 0 without findings, 1 with at least one.
int RunConfigCheck(const std::string& folder) {
  const std::vector<Finding> findings = CheckEverything(folder);
  for (const Finding& finding : findings) std::printf("%s\n", FindingLine(finding).c_str());
  if (findings.empty()) std::printf("all is well\n");
  return findings.empty() ? 0 : 1;
}

}  // namespace qta::check

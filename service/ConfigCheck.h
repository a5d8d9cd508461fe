#pragma once
// "QTA_TALVORA check": what an administrator wrote, looked at before the service trips over it. Each finding
// names what is wrong and what to do; no finding means all is well.

#include <string>
#include <vector>

namespace qta::check {

struct Finding {
  std::string subject;  // the setting or the peer
  std::string problem;
  std::string todo;
};

// "subject: problem -> todo"
std::string FindingLine(const Finding& finding);

// The values of the settings folder: names the catalogue does not know, values stored with the wrong type,
// ports, work codes and schedules out of range, and secrets the deployment key does not decode.
std::vector<Finding> CheckSettings(const std::string& folder);

// Asks every terminal of the settings folder for its user list once.
std::vector<Finding> ProbeTerminals(const std::string& folder);

// Asks /api/v1/me of every Factorial account once, with the account's own credentials.
std::vector<Finding> ProbeAccounts(const std::string& folder);

// Every check in turn (the settings, the site, the terminals, the cloud service, the accounts), each finding in
// that order; empty when all is well. The probes talk to the peers, so this takes up to their time-outs.
std::vector<Finding> CheckEverything(const std::string& folder);

// CheckEverything, one line per finding on standard output, and "all is well" when there is none; the
// exit status is 0 when all is well, 1 otherwise.
int RunConfigCheck(const std::string& folder);

}  // namespace qta::check

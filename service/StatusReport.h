#pragma once
// "QTA_TALVORA status": what the service is doing, from what it stores, without changing anything. Read while
// the service runs (the store is opened read-only and waits out a commit) and before it ever ran (no store
// yet: the counts are 0 and the report says so).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/DateTime.h"
#include "service/DDBB.h"

namespace qta::status {

struct TaskStatus {
  std::string name;         // "refresh-users", "refresh-punch"
  std::string description;  // as the log names it
  std::optional<TDateTime> lastRun, nextRun;
  std::string lastResult;  // "ok" or "failed"; empty when no run stored one
  std::string lastError;   // why the last run failed
};

struct TerminalStatus {
  int number = 0;
  std::string address, port;
  std::string startTime;  // where the next read begins (the settings' value); empty when none
  // Whether the service stored that start itself; false when the administrator chose it or none is stored.
  bool startStoredByService = false;
  // A start later than now (a clock was ahead): the next read begins two hours before now instead.
  bool startInFuture = false;
  // How its last read went; nothing when no run tried it since the store kept health (or the store is unknown).
  std::optional<TdmDDBB::PeerHealth> health;
};

struct ServiceStatusReport {
  std::string version;
  std::string serviceName;
  bool installed = false;
  bool serviceRead = true;  // false when the registration could not be read: installed and state are unknown
  std::string state;        // "RUNNING", "STOPPED", ...
  int pid = 0;
  std::string startFailure;
  std::vector<TaskStatus> tasks;
  std::string databasePath;
  bool databaseExists = false;
  std::string databaseError;  // why the store could not be read; empty when it could
  bool punchesRead = true;    // false when the counts are unknown (the store or its folder unreadable)
  TdmDDBB::PunchCounts punches;
  std::vector<TdmDDBB::PeerHealth> peers;  // the health the store keeps, terminals and Factorial
  bool settingsRead = true;                // false when tasks and terminals are unknown
  std::vector<TerminalStatus> terminals;
  std::string logFolder, logFile, errorFile;
  // What could not be read (the settings, the service's state); empty when everything was.
  std::vector<std::string> problems;
};

// Reads everything the report shows; serviceFolder is the service's program folder, ending in "/", or nothing
// when it could not be found out (folderProblem says why): the store and the logs are then unknown.
ServiceStatusReport Collect(const std::optional<std::string>& serviceFolder, TDateTime now,
                            const std::string& folderProblem = {});

// Collect for the service's own folder, as of now.
ServiceStatusReport CollectNow();

std::string Text(const ServiceStatusReport& report);
// The stable form for monitoring (member names in snake_case; see the README).
nlohmann::ordered_json Json(const ServiceStatusReport& report);

// The command: text or --json on standard output; exit 0, or 1 when something could not be read.
int RunStatus(bool json);

}  // namespace qta::status

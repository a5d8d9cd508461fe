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
};

struct TerminalStatus {
  int number = 0;
  std::string address, port;
  std::string startTime;  // where the next read begins (the settings' value); empty when none
  // Whether the service stored that start itself; false when the administrator chose it or none is stored.
  bool startStoredByService = false;
  // A start later than now (a clock was ahead): the next read begins two hours before now instead.
  bool startInFuture = false;
};

struct ServiceStatusReport {
  std::string version;
  std::string serviceName;
  bool installed = false;
  std::string state;  // "RUNNING", "STOPPED", ...
  int pid = 0;
  std::string startFailure;
  std::vector<TaskStatus> tasks;
  std::string databasePath;
  bool databaseExists = false;
  std::string databaseError;  // why the store could not be read; empty when it could
  TdmDDBB::PunchCounts punches;
  std::vector<TerminalStatus> terminals;
  std::string logFolder, logFile, errorFile;
  // What could not be read (the settings, the service's state); empty when everything was.
  std::vector<std::string> problems;
};

// Reads everything the report shows; serviceFolder is the service's program folder, ending in "/".
ServiceStatusReport Collect(const std::string& serviceFolder, TDateTime now);

std::string Text(const ServiceStatusReport& report);
// The stable form for monitoring (member names in snake_case; see the README).
nlohmann::ordered_json Json(const ServiceStatusReport& report);

// The command: text or --json on standard output; exit 0, or 1 when something could not be read.
int RunStatus(bool json);

}  // namespace qta::status

/*
 * Collects a snapshot of the service, its tasks, terminals and punch store, and renders it as text
 * or JSON. RunStatus calls CollectNow, which finds the service folder and hands it to Collect;
 * Collect fills one report from the service registration, the store and the settings, in that
 * order. Each reader catches its own failures, adds a line to the report's problems and lowers a
 * flag or leaves a field empty, so one unreadable source does not hide the others. Text and Json
 * work from the finished report and use those flags to tell unknown from zero.
 */
#include "service/StatusReport.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "cloud/CloudDateTime.h"
#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceFolders.h"
#include "service/AppServiceMin.h"
#include "service/LogFiles.h"
#include "service/ReadSpan.h"

namespace qta::status {
namespace {

constexpr const char* TimeFormat = "yyyy-mm-dd hh:nn:ss";

std::optional<TDateTime> StoredMoment(TAPIRegistry& settings, const std::string& name) {
  try {
    return settings.ReadDateTime(name);
  } catch (const std::exception&) {
    return std::nullopt;  // never stored
  }
}

// The terminal's start time as the collection reads it: text, or the hive's date-time form.
std::string StoredStart(TAPIRegistry& settings, int n) {
  // Only a RegistryError leads to the second form; another exception passes on to ReadSettings. A
  // date-time value is turned into the same text layout, so both forms can be compared and shown
  // alike. Empty when neither can be read.
  try {
    return settings.ReadString(keys::LastRead(n));
  } catch (const RegistryError&) {
    const auto moment = StoredMoment(settings, keys::LastRead(n));
    return moment ? FormatDateTime(TimeFormat, *moment) : std::string();
  }
}

// Peers are looked up by name: a terminal's is its number as text, such as "2". The result is a
// copy, so it does not depend on the list afterwards.
std::optional<TdmDDBB::PeerHealth> HealthOf(const std::vector<TdmDDBB::PeerHealth>& peers, std::string_view peer) {
  for (const TdmDDBB::PeerHealth& health : peers)
    if (health.peer == peer) return health;
  return std::nullopt;
}

void ReadService(ServiceStatusReport& report) {
  report.serviceName = App().AppServiceName;
  try {
    // The result is dropped: the call serves to find out whether the service is registered, which
    // it tells by throwing or not.
    svc::QueryServiceConfig(report.serviceName);
    report.installed = true;
  } catch (const svc::ScmError& e) {
    // A service that does not exist is an answer, not a failure: installed stays false,
    // serviceRead stays true and no problem is added. Another error code leaves the registration
    // unknown.
    if (e.code() != svc::ERROR_SERVICE_DOES_NOT_EXIST) {
      report.serviceRead = false;
      report.problems.push_back(std::string("service: ") + e.what());
    }
    return;
  } catch (const std::exception& e) {
    report.serviceRead = false;
    report.problems.push_back(std::string("service: ") + e.what());
    return;
  }
  // A failure from here on leaves installed and serviceRead true, since the registration was read;
  // the state, the pid or the start failure may then be missing.
  try {
    const svc::ServiceStatus state = svc::QueryServiceStatus(report.serviceName);
    report.state = svc::StateName(state.currentState);
    // A stopped service gets pid 0, which both renderers treat as no process.
    report.pid = state.currentState == svc::SERVICE_STOPPED ? 0 : state.pid;
    report.startFailure = svc::StartFailureReason(report.serviceName);
  } catch (const std::exception& e) {
    report.problems.push_back(std::string("service state: ") + e.what());
  }
}

// Needs report.peers already filled, because each terminal's health is looked up there;
// storedStarts is keyed by the terminal's number as text.
void ReadSettings(ServiceStatusReport& report, const std::map<std::string, std::string>& storedStarts, TDateTime now) {
  try {
    // The false keeps the settings folder from being created by a mere status query.
    TAPIRegistry settings(App().AppSettingsFolder, false);
    for (std::string_view task : {keys::TaskRefreshUsers, keys::TaskRefreshPunch}) {
      TaskStatus& t = report.tasks.emplace_back();
      t.name = std::string(task);
      t.description = settings.ReadString(keys::TaskDescription(task));
      t.lastRun = StoredMoment(settings, keys::TaskLast(task));
      t.nextRun = StoredMoment(settings, keys::TaskNext(task));
      t.lastResult = settings.ReadString(keys::TaskLastResult(task));
      t.lastError = settings.ReadString(keys::TaskLastError(task));
    }
    // The first number without an address ends the list, so with 1 and 3 configured and 2 empty
    // only terminal 1 is reported.
    for (int n = 1; !settings.ReadString(keys::TerminalIp(n)).empty(); ++n) {
      TerminalStatus& t = report.terminals.emplace_back();
      t.number = n;
      t.address = settings.ReadString(keys::TerminalIp(n));
      t.port = settings.ReadString(keys::TerminalPort(n));
      t.startTime = StoredStart(settings, n);
      const auto stored = storedStarts.find(std::to_string(n));
      // The two texts must match exactly. If the store and the settings both hold "2026-12-20
      // 08:00:00", the service set the start; if the settings were since changed to "2026-12-19
      // 00:00:00", the flag is false.
      t.startStoredByService = !t.startTime.empty() && stored != storedStarts.end() && stored->second == t.startTime;
      // The bound is one second past now, and a start equal to it does not count as future.
      t.startInFuture =
          !t.startTime.empty() && span::StartTimeFrom(t.startTime, now) > span::OneSecondAfter(span::TimeText(now));
      t.health = HealthOf(report.peers, std::to_string(n));
    }
  } catch (const std::exception& e) {
    report.settingsRead = false;
    // Drops what was already gathered, so a failure at the third terminal does not leave a list of
    // two that looks complete.
    report.tasks.clear();
    report.terminals.clear();
    report.problems.push_back("settings " + App().AppSettingsFolder + ": " + e.what());
  }
}

std::map<std::string, std::string> ReadStore(ServiceStatusReport& report) {
  std::map<std::string, std::string> starts;
  std::error_code error;
  // The error_code overload does not throw. A missing file gives false with no error set, which
  // keeps "no store yet" apart from "cannot tell".
  report.databaseExists = std::filesystem::exists(report.databasePath, error);
  if (error) {
    // A folder this user may not enter: the store may well hold punches.
    report.punchesRead = false;
    report.databaseError = error.message();
    report.problems.push_back("database " + report.databasePath + ": " + error.message());
    return starts;
  }
  if (!report.databaseExists) return starts;
  try {
    // A connection of its own, opened read-only. If one of the reads fails, the counts are marked
    // unknown even when Counts had already returned.
    TdmDDBB db;
    db.ConnectarReadOnly(report.databasePath);
    report.punches = db.Counts();
    starts = db.StoredStarts();
    report.peers = db.PeerHealths();
    db.desconnectar();
  } catch (const std::exception& e) {
    report.punchesRead = false;
    report.databaseError = e.what();
    report.problems.push_back("database " + report.databasePath + ": " + e.what());
  }
  return starts;
}

// "last read 2026-12-20 08:00:00, ok" or "..., failed 3 runs in a row: reason".
std::string HealthText(const std::optional<TdmDDBB::PeerHealth>& health, const char* what) {
  if (!health) return fmt::format("{}: not known yet", what);
  if (health->lastOk) return fmt::format("{} {}, ok", what, health->lastAt);
  // With one failure this gives "last read 2026-12-20 08:00:00, failed (1 run in a row): reason";
  // other counts take "runs".
  return fmt::format("{} {}, failed ({} run{} in a row): {}", what, health->lastAt, health->consecutiveFailures,
                     health->consecutiveFailures == 1 ? "" : "s", health->lastError);
}

// A default-constructed JSON value is null, so an empty text is written as null and not as "".
nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

nlohmann::ordered_json MomentOrNull(const std::optional<TDateTime>& moment) {
  return moment ? nlohmann::ordered_json(cloud::CloudDateTimeText(*moment)) : nlohmann::ordered_json();
}

std::string MomentText(const std::optional<TDateTime>& moment, const char* none) {
  return moment ? FormatDateTime(TimeFormat, *moment) : std::string(none);
}

// The oldest moment is left out at 0, where there is no punch to take it from: "Queued punches:
// 0", against "Queued punches: 3, oldest 2026-12-20 08:00:00".
std::string CountLine(const char* what, int count, const std::string& oldest) {
  return count == 0 ? fmt::format("{} punches: 0", what)
                    : fmt::format("{} punches: {}, oldest {}", what, count, oldest);
}

nlohmann::ordered_json FactorialJson(const std::optional<TdmDDBB::PeerHealth>& health) {
  using J = nlohmann::ordered_json;
  // The members are present even without health, with null values, so a reader can rely on the
  // names. The J around each value gives both arms of the conditional one type.
  return J{{"last_call_at", health ? J(health->lastAt) : J()},
           {"last_call_ok", health ? J(health->lastOk) : J()},
           {"last_error", health ? TextOrNull(health->lastError) : J()},
           {"consecutive_failures", health ? J(health->consecutiveFailures) : J()}};
}

}  // namespace

ServiceStatusReport Collect(const std::optional<std::string>& serviceFolder, TDateTime now,
                            const std::string& folderProblem) {
  ServiceStatusReport report;
  report.version = App().AppVersion;
  if (!serviceFolder) report.problems.push_back(folderProblem);
  ReadService(report);
  std::map<std::string, std::string> storedStarts;
  if (serviceFolder) {
    report.databasePath = svc::StateFolderFor(*serviceFolder) + "DDBB.db";
    // Must run before ReadSettings, which needs both the returned starts and the peers this call
    // puts into the report.
    storedStarts = ReadStore(report);
    report.logFolder = svc::LogsFolderFor(*serviceFolder);
    report.logFile = report.logFolder + logs::LogFileName(now);
    report.errorFile = report.logFolder + logs::ErrorFileName(now);
  } else {
    // Without a folder the store was not looked at, so the counts are unknown and not 0.
    report.punchesRead = false;
  }
  ReadSettings(report, storedStarts, now);
  return report;
}

std::string Text(const ServiceStatusReport& r) {
  std::string text = App().AppProgramName + " " + r.version + "\n";
  if (!r.serviceRead) {
    text += "Service " + r.serviceName + ": unknown (its registration cannot be read)\n";
  } else if (!r.installed) {
    text += "Service " + r.serviceName + ": not installed (QTA_TALVORA /install)\n";
  } else {
    text += "Service " + r.serviceName + ": " + r.state + (r.pid > 0 ? fmt::format(" (pid {})", r.pid) : "") + "\n";
    if (!r.startFailure.empty()) text += "  last start failed: " + r.startFailure + "\n";
  }
  // A last result "failed" with the error "timeout" prints " (failed: timeout)"; "ok" without an
  // error prints " (ok)"; no stored result prints nothing.
  for (const TaskStatus& t : r.tasks)
    text += fmt::format("Task {}{}: last run {}{}, next run {}\n", t.name,
                        t.description.empty() ? "" : " (" + t.description + ")", MomentText(t.lastRun, "never"),
                        t.lastResult.empty()  ? ""
                        : t.lastError.empty() ? " (" + t.lastResult + ")"
                                              : " (" + t.lastResult + ": " + t.lastError + ")",
                        MomentText(t.nextRun, "not stored"));
  // Left out when the store could not be read, since "not known yet" would then wrongly suggest
  // that no call was made.
  if (r.punchesRead) text += HealthText(HealthOf(r.peers, TdmDDBB::FactorialPeer), "Factorial: last call") + "\n";
  if (!r.settingsRead) text += "Tasks and terminals: unknown (the settings cannot be read)\n";
  if (!r.punchesRead) {
    text += "Queued and refused punches: unknown (the database cannot be read)\n";
  } else {
    text += CountLine("Queued", r.punches.queued, r.punches.oldestQueued) + "\n";
    text += CountLine("Refused", r.punches.refused, r.punches.oldestRefused) +
            (r.punches.refused > 0 ? " (QTA_TALVORA refused list)" : "") + "\n";
    if (r.punches.unknownOutcome > 0)
      text += fmt::format("  of unknown outcome: {}, oldest {} (Factorial may hold them)\n", r.punches.unknownOutcome,
                          r.punches.oldestUnknownOutcome);
    if (r.punches.dismissed > 0)
      text += fmt::format("Dismissed punches: {}, oldest {} (QTA_TALVORA refused list --dismissed)\n",
                          r.punches.dismissed, r.punches.oldestDismissed);
  }
  if (r.punches.inFlight > 0)
    text += fmt::format(
        "In a call to Factorial: {} (when the service is not running, the next punch run refuses "
        "it as of unknown outcome)\n",
        r.punches.inFlight);
  for (const TerminalStatus& t : r.terminals) {
    text += fmt::format("Terminal {} {}:{}: ", t.number, t.address, t.port);
    if (t.startTime.empty()) text += "never read (the first read starts yesterday at 00:00)\n";
    else
      text += "next read from " + t.startTime +
              (t.startStoredByService ? " (stored by the service)" : " (set by the administrator)") +
              (t.startInFuture ? ", which is in the future: a clock was ahead; the next read starts two hours "
                                 "before now and sets it right\n"
                               : "\n");
    if (r.punchesRead) text += "  " + HealthText(t.health, "last read") + "\n";
  }
  // An empty path means Collect had no service folder, so the log paths are empty too.
  if (r.databasePath.empty()) {
    text += "Database and logs: unknown (the service's folder cannot be found out)\n";
  } else {
    text += "Database: " + r.databasePath;
    if (!r.databaseError.empty()) text += " (cannot be read: " + r.databaseError + ")";
    else if (!r.databaseExists) text += " (does not exist yet: nothing collected so far)";
    text += "\nLogs: " + r.logFile + ", " + r.errorFile + "\n";
  }
  // Each problem begins with the name of its source, so that it reads on from the prefix: "cannot
  // read service state: ...".
  for (const std::string& problem : r.problems) text += "cannot read " + problem + "\n";
  return text;
}

nlohmann::ordered_json Json(const ServiceStatusReport& r) {
  using J = nlohmann::ordered_json;
  J tasks = J::array();
  for (const TaskStatus& t : r.tasks)
    tasks.push_back(J{{"name", t.name},
                      {"description", TextOrNull(t.description)},
                      {"last_run", MomentOrNull(t.lastRun)},
                      {"next_run", MomentOrNull(t.nextRun)},
                      {"last_result", TextOrNull(t.lastResult)},
                      {"last_error", TextOrNull(t.lastError)}});
  J terminals = J::array();
  for (const TerminalStatus& t : r.terminals)
    terminals.push_back(J{{"number", t.number},
                          {"address", t.address},
                          {"port", t.port},
                          {"start_time", TextOrNull(t.startTime)},
                          {"start_time_stored_by_service", t.startStoredByService},
                          {"start_time_in_future", t.startInFuture},
                          {"last_read_at", t.health ? J(t.health->lastAt) : J()},
                          {"last_read_ok", t.health ? J(t.health->lastOk) : J()},
                          {"last_error", t.health ? TextOrNull(t.health->lastError) : J()},
                          {"consecutive_failures", t.health ? J(t.health->consecutiveFailures) : J()}});
  // Built in full first; when the counts are unknown the loop below overwrites the values and
  // keeps the member names.
  J punches = J{{"queued", r.punches.queued},
                {"oldest_queued", TextOrNull(r.punches.oldestQueued)},
                {"refused", r.punches.refused},
                {"oldest_refused", TextOrNull(r.punches.oldestRefused)},
                {"in_flight", r.punches.inFlight},
                {"dismissed", r.punches.dismissed},
                {"unknown_outcome", r.punches.unknownOutcome},
                {"oldest_unknown_outcome", TextOrNull(r.punches.oldestUnknownOutcome)},
                {"oldest_dismissed", TextOrNull(r.punches.oldestDismissed)}};
  // What could not be read is null, never a plausible 0.
  if (!r.punchesRead)
    for (auto& member : punches) member = nullptr;
  // An unreadable folder leaves databaseExists false with an error, so "exists" becomes null. A
  // file that is there but cannot be opened still gives true, and a missing one without an error
  // gives false.
  const bool databaseKnown = r.databaseError.empty() && !r.databasePath.empty();
  // For tasks and terminals null means the settings could not be read, while an empty terminals
  // array means that none is configured.
  return J{{"version", r.version},
           {"service",
            {{"name", r.serviceName},
             {"installed", r.serviceRead ? J(r.installed) : J()},
             {"state", TextOrNull(r.state)},
             {"pid", r.pid > 0 ? J(r.pid) : J()},
             {"start_failure", TextOrNull(r.startFailure)}}},
           {"tasks", r.settingsRead ? tasks : J()},
           {"punches", punches},
           {"factorial", FactorialJson(HealthOf(r.peers, TdmDDBB::FactorialPeer))},
           {"terminals", r.settingsRead ? terminals : J()},
           {"database",
            {{"path", TextOrNull(r.databasePath)},
             {"exists", databaseKnown || r.databaseExists ? J(r.databaseExists) : J()},
             {"error", TextOrNull(r.databaseError)}}},
           {"logs",
            {{"folder", TextOrNull(r.logFolder)}, {"log", TextOrNull(r.logFile)}, {"errors", TextOrNull(r.errorFile)}}},
           {"problems", r.problems}};
}

ServiceStatusReport CollectNow() {
  std::optional<std::string> folder;
  std::string folderProblem;
  try {
    // A failure here does not end the command: the service and the settings are still reported,
    // with the reason among the problems.
    folder = TAppService::ServiceFolder();
  } catch (const std::exception& e) {
    folderProblem = std::string("service folder: ") + e.what();
  }
  return Collect(folder, Now(), folderProblem);
}

int RunStatus(bool json) {
  const ServiceStatusReport report = CollectNow();
  // A peer's error may hold bytes that are not UTF-8 (a terminal's reply): shown replaced, never an abort.
  const std::string out =
      json ? Json(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n" : Text(report);
  std::fputs(out.c_str(), stdout);
  // The exit code tells whether everything could be read, not whether the service is well: a
  // stopped service or a failed terminal read still gives 0.
  return report.problems.empty() ? 0 : 1;
}

}  // namespace qta::status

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
  try {
    return settings.ReadString(keys::LastRead(n));
  } catch (const RegistryError&) {
    const auto moment = StoredMoment(settings, keys::LastRead(n));
    return moment ? FormatDateTime(TimeFormat, *moment) : std::string();
  }
}

void ReadService(ServiceStatusReport& report) {
  report.serviceName = App().AppServiceName;
  try {
    svc::QueryServiceConfig(report.serviceName);
    report.installed = true;
  } catch (const svc::ScmError& e) {
    if (e.code() != svc::ERROR_SERVICE_DOES_NOT_EXIST) report.problems.push_back(std::string("service: ") + e.what());
    return;
  }
  try {
    const svc::ServiceStatus state = svc::QueryServiceStatus(report.serviceName);
    report.state = svc::StateName(state.currentState);
    report.pid = state.currentState == svc::SERVICE_STOPPED ? 0 : state.pid;
    report.startFailure = svc::StartFailureReason(report.serviceName);
  } catch (const std::exception& e) {
    report.problems.push_back(std::string("service state: ") + e.what());
  }
}

void ReadSettings(ServiceStatusReport& report, const std::map<std::string, std::string>& storedStarts, TDateTime now) {
  try {
    TAPIRegistry settings(App().AppSettingsFolder, false);
    for (std::string_view task : {keys::TaskRefreshUsers, keys::TaskRefreshPunch}) {
      TaskStatus& t = report.tasks.emplace_back();
      t.name = std::string(task);
      t.description = settings.ReadString(keys::TaskDescription(task));
      t.lastRun = StoredMoment(settings, keys::TaskLast(task));
      t.nextRun = StoredMoment(settings, keys::TaskNext(task));
    }
    for (int n = 1; !settings.ReadString(keys::TerminalIp(n)).empty(); ++n) {
      TerminalStatus& t = report.terminals.emplace_back();
      t.number = n;
      t.address = settings.ReadString(keys::TerminalIp(n));
      t.port = settings.ReadString(keys::TerminalPort(n));
      t.startTime = StoredStart(settings, n);
      const auto stored = storedStarts.find(std::to_string(n));
      t.startStoredByService = !t.startTime.empty() && stored != storedStarts.end() && stored->second == t.startTime;
      t.startInFuture =
          !t.startTime.empty() && span::StartTimeFrom(t.startTime, now) > span::OneSecondAfter(span::TimeText(now));
    }
  } catch (const std::exception& e) {
    report.problems.push_back("settings " + App().AppSettingsFolder + ": " + e.what());
  }
}

std::map<std::string, std::string> ReadStore(ServiceStatusReport& report) {
  std::map<std::string, std::string> starts;
  report.databaseExists = std::filesystem::exists(report.databasePath);
  if (!report.databaseExists) return starts;
  try {
    TdmDDBB db;
    db.ConnectarReadOnly(report.databasePath);
    report.punches = db.Counts();
    starts = db.StoredStarts();
    db.desconnectar();
  } catch (const std::exception& e) {
    report.databaseError = e.what();
    report.problems.push_back("database " + report.databasePath + ": " + e.what());
  }
  return starts;
}

nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

nlohmann::ordered_json MomentOrNull(const std::optional<TDateTime>& moment) {
  return moment ? nlohmann::ordered_json(cloud::CloudDateTimeText(*moment)) : nlohmann::ordered_json();
}

std::string MomentText(const std::optional<TDateTime>& moment, const char* none) {
  return moment ? FormatDateTime(TimeFormat, *moment) : std::string(none);
}

std::string CountLine(const char* what, int count, const std::string& oldest) {
  return count == 0 ? fmt::format("{} punches: 0", what)
                    : fmt::format("{} punches: {}, oldest {}", what, count, oldest);
}

}  // namespace

ServiceStatusReport Collect(const std::string& serviceFolder, TDateTime now) {
  ServiceStatusReport report;
  report.version = App().AppVersion;
  ReadService(report);
  report.databasePath = svc::StateFolderFor(serviceFolder) + "DDBB.db";
  const auto storedStarts = ReadStore(report);
  ReadSettings(report, storedStarts, now);
  report.logFolder = svc::LogsFolderFor(serviceFolder);
  report.logFile = report.logFolder + "log_" + FormatDateTime("yyyymmdd", now) + ".log";
  report.errorFile = report.logFolder + "error_" + FormatDateTime("yyyymmdd", now) + ".log";
  return report;
}

std::string Text(const ServiceStatusReport& r) {
  std::string text = App().AppProgramName + " " + r.version + "\n";
  if (!r.installed) {
    text += "Service " + r.serviceName + ": not installed (QTA_TALVORA /install)\n";
  } else {
    text += "Service " + r.serviceName + ": " + r.state + (r.pid > 0 ? fmt::format(" (pid {})", r.pid) : "") + "\n";
    if (!r.startFailure.empty()) text += "  last start failed: " + r.startFailure + "\n";
  }
  for (const TaskStatus& t : r.tasks)
    text += fmt::format("Task {}{}: last run {}, next run {}\n", t.name,
                        t.description.empty() ? "" : " (" + t.description + ")", MomentText(t.lastRun, "never"),
                        MomentText(t.nextRun, "not stored"));
  text += CountLine("Queued", r.punches.queued, r.punches.oldestQueued) + "\n";
  text += CountLine("Refused", r.punches.refused, r.punches.oldestRefused) +
          (r.punches.refused > 0 ? " (QTA_TALVORA refused list)" : "") + "\n";
  if (r.punches.dismissed > 0)
    text += fmt::format("Dismissed punches: {} (QTA_TALVORA refused list --dismissed)\n", r.punches.dismissed);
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
  }
  text += "Database: " + r.databasePath;
  if (!r.databaseExists) text += " (does not exist yet: nothing collected so far)";
  else if (!r.databaseError.empty()) text += " (cannot be read: " + r.databaseError + ")";
  text += "\nLogs: " + r.logFile + ", " + r.errorFile + "\n";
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
                      {"next_run", MomentOrNull(t.nextRun)}});
  J terminals = J::array();
  for (const TerminalStatus& t : r.terminals)
    terminals.push_back(J{{"number", t.number},
                          {"address", t.address},
                          {"port", t.port},
                          {"start_time", TextOrNull(t.startTime)},
                          {"start_time_stored_by_service", t.startStoredByService},
                          {"start_time_in_future", t.startInFuture}});
  return J{
      {"version", r.version},
      {"service",
       {{"name", r.serviceName},
        {"installed", r.installed},
        {"state", TextOrNull(r.state)},
        {"pid", r.pid > 0 ? J(r.pid) : J()},
        {"start_failure", TextOrNull(r.startFailure)}}},
      {"tasks", tasks},
      {"punches",
       {{"queued", r.punches.queued},
        {"oldest_queued", TextOrNull(r.punches.oldestQueued)},
        {"refused", r.punches.refused},
        {"oldest_refused", TextOrNull(r.punches.oldestRefused)},
        {"in_flight", r.punches.inFlight},
        {"dismissed", r.punches.dismissed}}},
      {"terminals", terminals},
      {"database", {{"path", r.databasePath}, {"exists", r.databaseExists}, {"error", TextOrNull(r.databaseError)}}},
      {"logs", {{"folder", r.logFolder}, {"log", r.logFile}, {"errors", r.errorFile}}},
      {"problems", r.problems}};
}

int RunStatus(bool json) {
  const ServiceStatusReport report = Collect(TAppService::ServiceFolder(), Now());
  const std::string out = json ? Json(report).dump(2) + "\n" : Text(report);
  std::fputs(out.c_str(), stdout);
  return report.problems.empty() ? 0 : 1;
}

}  // namespace qta::status

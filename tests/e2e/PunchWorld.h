#pragma once
// The world of a punch run, all real processes: the service installed in a folder of its own, factorial-sim
// (API-key account 1, employees 1..N), cloud-sim (the heartbeat and the mail relay) and faceid-sim terminals.
// Punches are made on the terminals through the terminal library; what reached Factorial and the mail relay is
// read back from the simulators' logs, and the punch store is read straight from its file.

#include <httplib.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/faceid/FaceId.h"
#include "tests/support/ServiceSandbox.h"
#include "tests/support/TestSupport.h"

namespace qta::test {

using Json = nlohmann::ordered_json;

inline constexpr const char* FactorialApiKey = "punch-world-api-key";
inline constexpr const char* ShiftsPath = "/api/2026-07-01/resources/attendance/shifts/";

// One call the service made to Factorial's attendance paths: the action ("clock_in", ...) and the body.
struct FactorialCall {
  std::string action;
  std::string body;
  bool operator==(const FactorialCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FactorialCall& call) {
  return out << call.action << " " << call.body;
}

// A row of fitxatges (result empty) or fitxatges_error.
struct StoredPunch {
  std::string id, name, workcode, time, device, result;
};

// The zone every punch world runs the service in: a fixed offset all year round (+05:30), so that expected
// bodies can be written out.
inline constexpr const char* WorldZone = "Asia/Kolkata";
inline constexpr long WorldOffsetSeconds = 5 * 3600 + 30 * 60;

// The date of the day before `now` in the world's zone. Computed from the fixed offset rather than the process
// zone, so that a date taken before the world switches the zone (a test's punch times, a bench's terminal
// state) is the service's yesterday at every hour of the machine's day.
inline std::string YesterdayAt(std::time_t now) {
  const std::time_t when = now + WorldOffsetSeconds - 86400;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

// Inside the first read window of a terminal (from yesterday 00:00 to now) whatever the time of day.
inline std::string Yesterday() { return YesterdayAt(std::time(nullptr)); }

// The punch time of yesterday at hh:nn:ss as the terminal stores it, and as Factorial gets it (+05:30).
inline std::string At(const std::string& clock) { return Yesterday() + " " + clock; }
inline std::string T(const std::string& clock) { return Yesterday() + "T" + clock + ".000+05:30"; }

// The body of an attendance call for a punch of yesterday at hh:nn:ss; breakMember is spliced in after the
// employee id.
inline std::string Body(const std::string& clock, int employee, const std::string& breakMember = "") {
  return "{\"now\":\"" + T(clock) + "\",\"clock_time\":\"" + T(clock) +
         "\",\"employee_id\":" + std::to_string(employee) + breakMember + ",\"observations\":\"\"}";
}

inline Json GetJson(const std::string& baseUrl, const std::string& path) {
  httplib::Client client(baseUrl);
  client.set_read_timeout(30, 0);
  auto reply = client.Get(path);
  if (!reply || reply->status != 200) throw std::runtime_error("GET " + baseUrl + path + " failed");
  return Json::parse(reply->body);
}

inline void PostJson(const std::string& baseUrl, const std::string& path, const Json& body) {
  httplib::Client client(baseUrl);
  auto reply = client.Post(path, body.dump(), "application/json");
  if (!reply || reply->status / 100 != 2) throw std::runtime_error("POST " + baseUrl + path + " failed");
}

class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& args = {})
      : sim_(std::make_unique<Simulator>("faceid-sim", args)) {}
  int port() const { return sim_->port(); }
  Simulator& sim() { return *sim_; }

  // A punch at the terminal, as a person makes it.
  void Punch(const std::string& time, const std::string& id, const std::string& workcode,
             const std::string& name = "Worker") {
    const std::string command =
        "AddRecord(time=\"" + time + "\" id=\"" + id + "\" name=\"" + name + "\" workcode=\"" + workcode + "\")";
    const std::u16string wide(command.begin(), command.end());
    FaceIdHandle handle = FaceId_Start(u"127.0.0.1", port(), 5);
    ASSERT_NE(handle, nullptr) << "terminal on port " << port() << " unreachable";
    char16_t* reply = nullptr;
    const int length = FaceId_Execute(handle, wide.c_str(), &reply, 936);
    const std::u16string answer = length > 0 ? std::u16string(reply, length) : u"";
    FaceId_Close(handle);
    EXPECT_NE(answer.find(u"result=\"success\""), std::u16string::npos) << command;
  }

 private:
  std::unique_ptr<Simulator> sim_;
};

class PunchWorld {
 public:
  // Work codes of every terminal: 0 toggle, 1 clock in, 2 clock out, 3 break start with configuration 7,
  // 4 break end, 5 break start with a configuration id of blanks only, 6 a key this service does not know;
  // 9 is left unmapped.
  // factorialArgs are added to factorial-sim's command line.
  explicit PunchWorld(int terminals = 1, std::vector<std::vector<std::string>> terminalArgs = {},
                      const std::vector<std::string>& factorialArgs = {})
      : factorial_("factorial-sim", WithArgs({"--api-key", FactorialApiKey, "--employees", "10"}, factorialArgs)),
        cloud_("cloud-sim", {"--user", "qta-dev", "--password", "qta-dev-password"}) {
    setenv("TZ", WorldZone, 1);
    tzset();
    PointDeploymentAtCloud();
    for (int n = 0; n < terminals; ++n)
      terminals_.emplace_back(n < static_cast<int>(terminalArgs.size()) ? terminalArgs[n] : std::vector<std::string>{});
    box_.SetSchedules();
    std::vector<std::string> lines = ReadImportFile("packaging/factorial.tsv");
    auto add = [&](const std::string& name, const std::string& type, const std::string& value) {
      lines.push_back(std::string(ServiceSandbox::SettingsFolder) + "\t" + name + "\t" + type + "\t" + value);
    };
    lines.emplace_back("QTA_LICENSE\tid_license\tsz\tPUNCH-WORLD");
    add("factorial-api-name-1", "sz", "Company");
    add("factorial-api-url-1", "sz", factorial_.url());
    add("factorial-api-key-1", "secret", FactorialApiKey);
    add("hanvon-id", "sz", "id");
    for (int n = 1; n <= terminals; ++n) {
      const std::string d = std::to_string(n);
      add("hanvon-api-ip-" + d, "sz", "127.0.0.1");
      add("hanvon-api-port-" + d, "sz", std::to_string(terminals_[n - 1].port()));
      const char* kinds[] = {"io", "in", "out", "start", "end", "start", "lunch"};
      for (int c = 0; c < 7; ++c) add(d + "_tnakey_" + std::to_string(c) + "_url", "sz", kinds[c]);
      add(d + "_tnakey_3_id", "sz", "7");
      add(d + "_tnakey_5_id", "sz", "   ");
    }
    box_.Import(lines);
  }

  ServiceSandbox& box() { return box_; }
  Simulator& factorial() { return factorial_; }
  Simulator& cloud() { return cloud_; }
  Terminal& terminal(int n) { return terminals_.at(n - 1); }

  // Settings of the service folder, as qta-reg types and values.
  void Set(const std::string& name, const std::string& type, const std::string& value) {
    box_.Set(ServiceSandbox::SettingsFolder, name, type, value);
  }

  void SetEmployeeState(int id, const std::string& state) {
    PostJson(factorial_.url(), "/__sim/employees/" + std::to_string(id) + "/state", Json{{"state", state}});
  }

  ProcessResult RunPunch() { return box_.Run("refresh-punch"); }
  // The service program's administrator commands ("status", "refused list", ...), and one that must succeed with
  // JSON on its standard output.
  ProcessResult Admin(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {box_.program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
  }
  Json AdminJson(const std::vector<std::string>& args) {
    const ProcessResult result = Admin(args);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return Json::parse(result.out);
  }
  // A punch run that must fail (exit 1) naming `reason` as its first failure on standard error.
  void RunPunchFailing(const std::string& reason) {
    const ProcessResult run = RunPunch();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("refresh-punch: " + reason), std::string::npos) << run.err;
  }
  // The same run as a child the test can watch and kill.
  std::unique_ptr<ChildProcess> StartPunch() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{box_.program(), "run", "refresh-punch"});
  }

  // Stops terminal n and starts another in its place (on a new port) with the arguments.
  void ReplaceTerminal(int n, const std::vector<std::string>& args) {
    terminals_.at(n - 1).sim().process().Stop();
    terminals_.at(n - 1) = Terminal(args);
    Set("hanvon-api-port-" + std::to_string(n), "sz", std::to_string(terminals_.at(n - 1).port()));
  }

  // The attendance calls Factorial received, in order.
  std::vector<FactorialCall> Calls() {
    std::vector<FactorialCall> calls;
    for (const Json& request : GetJson(factorial_.url(), "/__sim/requests")) {
      const std::string path = request.value("path", "");
      if (path.starts_with(ShiftsPath))
        calls.push_back({path.substr(std::string(ShiftsPath).size()), request.value("body", "")});
    }
    return calls;
  }

  Json Mailbox() { return GetJson(cloud_.url(), "/__sim/mailbox"); }

  std::string DatabasePath() const { return box_.folder() + "DDBB.db"; }
  std::vector<StoredPunch> Queued() { return ReadPunches("select id,name,workcode,time,device,'' from fitxatges"); }
  std::vector<StoredPunch> Refused() {
    return ReadPunches("select id,name,workcode,time,device,result from fitxatges_error");
  }

  // The lines of today's log that carry the text, without their date-time prefix.
  std::vector<std::string> LogLines(const std::string& containing) const {
    std::vector<std::string> found;
    for (const std::string& text : box_.LogTexts())
      if (text.find(containing) != std::string::npos) found.push_back(text);
    return found;
  }

 private:
  static std::vector<std::string> WithArgs(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  static std::vector<std::string> ReadImportFile(const std::string& relative) {
    std::vector<std::string> lines;
    const std::string text = ReadFile(SourcePath(relative));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (!line.empty() && line[0] != '#') lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  void PointDeploymentAtCloud() {
    const std::string path = box_.env().deploymentPath();
    const std::string text = ReadFile(path);
    const std::regex cloudUrl(R"((\[cloud\][^\[]*?base_url\s*=\s*)[^\r\n]*)");
    const std::string changed =
        std::regex_replace(text, cloudUrl, "$1" + cloud_.url(), std::regex_constants::format_first_only);
    ASSERT_NE(changed, text) << "no [cloud] base_url in " << path;
    WriteFile(path, changed);
  }

  std::vector<StoredPunch> ReadPunches(const std::string& sql) {
    std::vector<StoredPunch> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      ADD_FAILURE() << "cannot open " << DatabasePath();
      return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, (sql + " order by rowid").c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      auto text = [&](int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
      };
      while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back({text(0), text(1), text(2), text(3), text(4), text(5)});
    } else {
      ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  ServiceSandbox box_;
  Simulator factorial_;
  Simulator cloud_;
  std::vector<Terminal> terminals_;
};

}  // namespace qta::test

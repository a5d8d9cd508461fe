// Punch collection end to end: QTA_TALVORA run refresh-punch against simulated terminals, and the run frame
// in this process. The delivery phase that follows is observed through work codes mapped to attendance kinds
// the service does not know: each punch it takes then leaves one "UNKNOWN TNAKEY_URL" log line naming its
// terminal and work code (and is refused without a call).

#include <filesystem>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/ServiceContext.h"
#include "service/TaskRefreshPunch.h"
#include "tests/faceid/FaceIdWire.h"
#include "tests/support/ServiceSandbox.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using namespace qta::test;

namespace {

const std::string Folder(ServiceSandbox::SettingsFolder);

// A service sandbox whose heartbeat goes to a cloud simulator, with its terminals configured in order.
class CollectionRun {
 public:
  // The simulator has to be running first, since its address is written into the deployment file.
  // The pattern cannot cross a "[", which keeps the match inside the [cloud] section; it replaces
  // the rest of the base_url line and leaves the other settings alone.
  CollectionRun() : cloud_("cloud-sim", {"--user", "qta-dev", "--password", "qta-dev-password"}) {
    const std::string path = box.env().deploymentPath();
    WriteFile(path, std::regex_replace(ReadFile(path), std::regex(R"((\[cloud\][^\[]*?base_url\s*=\s*)[^\r\n]*)"),
                                       "$1" + cloud_.url(), std::regex_constants::format_first_only));
    box.SetSchedules();
    box.Set("QTA_LICENSE", "id_license", "sz", "COLLECTION");
  }

  // Terminals are numbered from 1 in the order they are added, and that number is part of their
  // setting names and of the probes. An empty lastRead leaves the start time setting unwritten, as
  // for a terminal that was never read.
  void AddTerminal(int port, const std::string& lastRead, const std::string& lastReadType = "sz") {
    const std::string n = std::to_string(++terminals_);
    Set("hanvon-api-ip-" + n, "127.0.0.1");
    Set("hanvon-api-port-" + n, std::to_string(port));
    if (!lastRead.empty()) Set(n + "_ultim_llegit", lastRead, lastReadType);
    // Work codes 0 to 3 are observed in delivery as "probe-d<n>-w<c>".
    for (int c = 0; c <= 3; ++c)
      Set(n + "_tnakey_" + std::to_string(c) + "_url", "probe-d" + n + "-w" + std::to_string(c));
  }
  void Set(const std::string& name, const std::string& value, const std::string& type = "sz") {
    box.Set(Folder, name, type, value);
  }
  std::string LastRead(int n) { return box.Get(Folder, std::to_string(n) + "_ultim_llegit"); }

  // The run's log lines, without their date-time prefix.
  std::vector<std::string> Run() {
    // The exit code must be 0 even in the tests where a terminal refuses or fails: such trouble is
    // reported in the log and does not fail the run.
    auto result = box.Run("refresh-punch");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return box.LogTexts();
  }

  // Declared before the simulator, so the sandbox exists when the constructor edits its deployment
  // file and is destroyed after the simulator.
  ServiceSandbox box;

 private:
  Simulator cloud_;
  int terminals_ = 0;
};

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// "probe-d1-w1 5" for each delivered punch: its terminal, work code and employee id.
std::vector<std::string> Delivered(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  // The raw string needs its own delimiter because the pattern contains a closing parenthesis
  // followed by a quote. The terminal and work code come from the probe name, the employee id from
  // the JSON later on the same line.
  const std::regex probe(R"re(UNKNOWN TNAKEY_URL = "(probe-d\d+-w\d+)".*"employee_id":(\d+))re");
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, probe)) found.push_back(m[1].str() + " " + m[2].str());
  }
  return found;
}

// Builds a simulator's state file. Each record lists time, id, name and work code in that order,
// and the texts are pasted in without escaping, so they must not hold quotes or backslashes.
std::string Records(const std::vector<std::vector<std::string>>& records) {
  std::string json = R"({"records":[)";
  for (size_t i = 0; i < records.size(); ++i)
    json += std::string(i ? "," : "") + R"({"time":")" + records[i][0] + R"(","id":")" + records[i][1] +
            R"(","name":")" + records[i][2] + R"(","workcode":")" + records[i][3] + "\"}";
  return json + "]}";
}

// The date 86400 seconds ago in local time, the clock that the terminals' record times are
// compared with here.
std::string Yesterday() { return LocalTimeText("%Y-%m-%d", -86400); }

// Answers the first GetRecord request of a run with a reply of the test's own, and the later windows of the read
// with no record, until the client closes.
void AnswerGetRecord(int fd, const std::string& reply) {
  for (std::string answer = reply;; answer = "Return(result=\"success\" total=\"0\")") {
    std::string header, request;
    // A message is a four-byte length, high byte first, followed by that many bytes of text. The
    // request's content is ignored; a failed read means the client has closed, which ends the
    // loop.
    if (!ReadBytes(fd, header, 4) || !ReadBytes(fd, request, ntohl(*reinterpret_cast<const uint32_t*>(header.data()))))
      return;
    const std::string frame = BigEndian(static_cast<uint32_t>(answer.size())) + answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test program.
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  }
}

}  // namespace

TEST(Collection, ReadsEveryTerminalPastOneThatRefusesAndMovesTheStartTimes) {
  TempDir dir;
  CollectionRun run;
  // The start time is 07:00:00, so the record at 06:59:59 must not be collected, although the
  // terminal holds it.
  WriteFile(dir.file("t1.json"), Records({{"2020-05-04 06:59:59", "5", "Ana", "3"},
                                          {"2020-05-04 08:00:00", "5", "Ana", "1"},
                                          {"2020-05-04 08:30:00", "6", "Excluded", "2"}}));
  WriteFile(dir.file("t3.json"), Records({{"2020-05-04 09:00:00", "7", "Bo", ""}}));
  Simulator t1("faceid-sim", {"--state", dir.file("t1.json")});
  Simulator t2("faceid-sim", {"--refuse"});
  Simulator t3("faceid-sim", {"--state", dir.file("t3.json"), "--log", dir.file("t3.log")});
  run.AddTerminal(t1.port(), "2020-05-04 07:00:00");
  run.AddTerminal(t2.port(), "2020-05-04 06:00:00");
  run.AddTerminal(t3.port(), "2020-05-04T07:00:00");  // as the settings program may write it
  // The list is compared id by id: 6 is excluded, while 7 must still be delivered although "77"
  // contains that digit.
  run.Set("E_company_identifier_list_not_included", "66,6,77");

  const auto lines = run.Run();
  const auto frame = Matching(lines, "refresh-punch: (");
  const auto devices = Matching(lines, "Device ");
  // The START and END lines, both with the run's number. A new service process begins counting at
  // 1.
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0], "START refresh-punch: (1)");
  EXPECT_EQ(frame[1], "END refresh-punch: (1)");
  const std::string p2 = std::to_string(t2.port());
  // The refusing terminal sits between two working ones, so the third line shows that the run went
  // on after the failure. The first terminal counts one punch: the early record and the excluded
  // one are in neither total.
  EXPECT_EQ(devices, (std::vector<std::string>{
                         "Device 127.0.0.1:" + std::to_string(t1.port()) + " -> #ok=1 / #errors=0",
                         "Device ERROR: 127.0.0.1:" + p2 +
                             " -> COMMUNITACTION ERROR -> ERROR: Incorrect device IP address and/or communication port",
                         "Device 127.0.0.1:" + std::to_string(t3.port()) + " -> #ok=1 / #errors=0"}));
  // The record with an empty work code is delivered under work code 0, hence "w0".
  EXPECT_EQ(Delivered(lines), (std::vector<std::string>{"probe-d1-w1 5", "probe-d3-w0 7"}));
  EXPECT_EQ(Matching(lines, "BBDD to Factorial").size(), 1u);

  EXPECT_EQ(run.LastRead(1), "2020-05-04 08:30:01");  // past the excluded last record
  EXPECT_EQ(run.LastRead(2), "2020-05-04 06:00:00");  // unreachable: read again next time
  EXPECT_EQ(run.LastRead(3), "2020-05-04 09:00:01");
  const std::string t3log = ReadFile(dir.file("t3.log"));
  // A day at a time, the last window ending now.
  EXPECT_EQ(t3log.find("GetRecord(start_time=\"2020-05-04 07:00:00\" end_time=\"2020-05-05 06:59:59\")"), 0u) << t3log;
  // The day alone is compared, because the exact second at which the run read the clock is not
  // known here.
  EXPECT_NE(t3log.find("end_time=\"" + LocalTimeText("%Y-%m-%d")), std::string::npos) << t3log;
  EXPECT_TRUE(run.box.Errors().empty()) << run.box.Errors();
}

TEST(Collection, EmptyStartTimeReadsFromYesterdayAndDeleteAllRecordClearsTheTerminal) {
  TempDir dir;
  CollectionRun run;
  // The record has to be recent to fall inside the default range, so its date is worked out when
  // the test runs.
  WriteFile(dir.file("t1.json"), Records({{Yesterday() + " 10:00:00", "5", "Ana", "2"}}));
  Simulator t1("faceid-sim", {"--state", dir.file("t1.json"), "--log", dir.file("t1.log")});
  Simulator t2("faceid-sim");
  run.AddTerminal(t1.port(), "");
  run.AddTerminal(t2.port(), "2020-05-04T23:59:59", "datetime");  // the hive's date-time form
  run.Set("CB_after_getrecord_do_deleteallrecord", "1", "dword");

  const auto lines = run.Run();
  // Without a stored start time the read begins at midnight of yesterday. The end is left out of
  // the comparison because it depends on the clock.
  EXPECT_EQ(ReadFile(dir.file("t1.log")).find("GetRecord(start_time=\"" + Yesterday() + " 00:00:00\" end_time="), 0u);
  EXPECT_EQ(run.LastRead(1), Yesterday() + " 10:00:01");
  // Adding the second to 23:59:59 carries into the next day.
  EXPECT_EQ(run.LastRead(2), "2020-05-05 00:00:00");  // nothing read: one second on
  // Both terminals are cleared, also the one that had no records.
  EXPECT_EQ(Matching(lines, "DeleteAllRecord() = Return(result=\"success\")").size(), 2u);
  EXPECT_EQ(Delivered(lines), (std::vector<std::string>{"probe-d1-w2 5"}));
  // The simulator's state file is read again after the run: no record is left in it.
  EXPECT_EQ(ReadFile(dir.file("t1.json")).find("\"time\""), std::string::npos);  // records cleared
}

TEST(Collection, CompanyIdentifierModeQueuesThePunchForEveryCachedEmployee) {
  TempDir dir;
  CollectionRun run;
  {
    // The inner block ends the store's life before the service process opens the same database
    // file.
    TdmDDBB store;
    store.connectar(run.box.folder() + "DDBB.db");
    bool written = false;
    // Two employees share the company identifier 42, so one punch with that number belongs to
    // both.
    ASSERT_TRUE(store.Insert_or_Update_Hanvon_User("101", "42", "Ana", "face", "", "", "", written));
    ASSERT_TRUE(store.Insert_or_Update_Hanvon_User("102", "42", "Ana bis", "face", "", "", "", written));
  }
  WriteFile(dir.file("t1.json"),
            Records({{"2020-05-04 08:00:00", "42", "Ana", "1"}, {"2020-05-04 08:05:00", "43", "Unknown", "1"}}));
  Simulator t1("faceid-sim", {"--state", dir.file("t1.json")});
  run.AddTerminal(t1.port(), "2020-05-04 07:00:00");
  run.Set("hanvon-id", "company_identifier");

  const auto lines = run.Run();
  // The totals count the terminal's records, not the punches queued from them. Identifier 43
  // matches no cached employee, yet its record counts as read without error.
  EXPECT_EQ(Matching(lines, "Device 127.0.0.1:" + std::to_string(t1.port()) + " -> #ok=2 / #errors=0").size(), 1u);
  // One record for 42 gives two deliveries, and the record for 43 gives none.
  EXPECT_EQ(Delivered(lines), (std::vector<std::string>{"probe-d1-w1 101", "probe-d1-w1 102"}));
  // The start time moves past the record for 43 as well, so an unknown identifier is not read
  // again on each run.
  EXPECT_EQ(run.LastRead(1), "2020-05-04 08:05:01");
}

TEST(Collection, IncompleteRecordsAreSkippedAndAFailedReadKeepsTheStartTime) {
  CollectionRun run;
  ScriptedPeer incomplete([](int fd) {
    // The second of the three records lacks its name and work code. A reader that paired fields by
    // position would give it those of the third, so the split has to follow the "time" fields.
    AnswerGetRecord(fd,
                    "Return(result=\"success\" total=\"3\" time=\"2020-05-04 08:00:00\" id=\"5\" name=\"Ana\" "
                    "workcode=\"1\" status=\"0\" time=\"2020-05-04 08:10:00\" id=\"6\" status=\"0\" "
                    "time=\"2020-05-04 08:20:00\" id=\"7\" name=\"Cy\" workcode=\"3\" status=\"0\")");
  });
  // This terminal can be reached and answers, but with a failure, which is a different path from a
  // refused connection.
  ScriptedPeer refusing([](int fd) { AnswerGetRecord(fd, "Return(result=\"failed\" reason=\"busy\")"); });
  run.AddTerminal(incomplete.port(), "2020-05-04 07:00:00");
  run.AddTerminal(refusing.port(), "2020-05-04 07:00:00");

  const auto lines = run.Run();
  EXPECT_EQ(Matching(lines, "Device ").at(0),
            "Device 127.0.0.1:" + std::to_string(incomplete.port()) + " -> #ok=2 / #errors=1");
  EXPECT_EQ(Matching(lines, "Device ").at(1),
            "Device ERROR: 127.0.0.1:" + std::to_string(refusing.port()) +
                " -> COMMUNITACTION ERROR -> GetRecord -> Return(result=\"failed\" reason=\"busy\")");
  // The complete records on either side of the broken one are delivered with their own work codes.
  EXPECT_EQ(Delivered(lines), (std::vector<std::string>{"probe-d1-w1 5", "probe-d1-w3 7"}));
  EXPECT_NE(run.box.Errors().find("ERROR Punch record without name: time=2020-05-04 08:10:00 / device=1"),
            std::string::npos)
      << run.box.Errors();
  // The skipped record does not hold the start time back: it is one second after the last complete
  // record, 08:20:00.
  EXPECT_EQ(run.LastRead(1), "2020-05-04 08:20:01");
  // A failed read leaves the start time alone, so the same period is asked for again on the next
  // run.
  EXPECT_EQ(run.LastRead(2), "2020-05-04 07:00:00");
}

// The last second a date can name would become a start time whose next second has no date.
TEST(Collection, ARecordAtTheEndOfTimeIsRefusedAndTheStartTimeStaysReadable) {
  CollectionRun run;
  // Two otherwise complete records, so the second can be refused for its time alone.
  ScriptedPeer terminal([](int fd) {
    AnswerGetRecord(fd,
                    "Return(result=\"success\" total=\"2\" time=\"2020-05-04 08:00:00\" id=\"5\" name=\"Ana\" "
                    "workcode=\"1\" status=\"0\" time=\"9999-12-31 23:59:59\" id=\"6\" name=\"Bo\" workcode=\"1\")");
  });
  run.AddTerminal(terminal.port(), "2020-05-04 07:00:00");

  const auto lines = run.Run();
  EXPECT_EQ(Matching(lines, "Device ").at(0),
            "Device 127.0.0.1:" + std::to_string(terminal.port()) + " -> #ok=1 / #errors=1");
  EXPECT_EQ(Delivered(lines), (std::vector<std::string>{"probe-d1-w1 5"}));
  EXPECT_NE(run.box.Errors().find("ERROR Punch record with a time out of range: time=9999-12-31 23:59:59 / device=1"),
            std::string::npos)
      << run.box.Errors();
  // The new start time follows the accepted record at 08:00:00. Taking the latest time in the
  // reply instead would have put it beyond the year 9999.
  EXPECT_EQ(run.LastRead(1), "2020-05-04 08:00:01");
}

namespace {

// The run frame in this process: a host whose folder is the test's own and a context of the test's own, so that
// the flags and the counter can be looked at directly.
class RunFrame : public ::testing::Test {
 protected:
  // The order matters: App() supplies the folder names that the two registry writes use, so the
  // identity is set first, and the host is built last, when its image path is already stored.
  void SetUp() override {
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
    TAPIRegistry(App().AppServiceName, true).WriteString(keys::ServiceImagePath, env.dir().file("QTA_TALVORA"));
    TAPIRegistry(App().AppSettingsFolder, true).WriteString(keys::ExcludedUserIds, "");
    host.emplace(nullptr);
  }
  std::string Log() { return ReadFile(host->LogFilePath()); }

  // Members are destroyed in reverse order, so the host goes before the environment that holds its
  // folder.
  TestEnvironment env;
  TServiceContext ctx;
  // Optional because the host may not be built with the fixture: SetUp has to store its settings
  // first.
  std::optional<TAppService> host;
};

}  // namespace

TEST_F(RunFrame, WithoutTerminalsTheRunStillDeliversAndClosesItsFrame) {
  TimerRefreshPunch(ctx, *host);
  // The second run shows that the first one released its flag, since a flag left set would keep
  // this one from starting, and that the counter goes on to 2.
  TimerRefreshPunch(ctx, *host);
  const std::string log = Log();
  const size_t start = log.find("START refresh-punch: (2)");
  ASSERT_NE(start, std::string::npos) << log;
  // Searching onward from the START line proves the order as well as the presence: START, then the
  // delivery summary, then END.
  const size_t summary = log.find("BBDD to Factorial - PostFitxatge -> #ok=0 / #errors=0", start);
  EXPECT_NE(summary, std::string::npos) << log;
  EXPECT_NE(log.find("END refresh-punch: (2)", summary), std::string::npos) << log;
  EXPECT_EQ(log.find("Device"), std::string::npos) << log;
  EXPECT_FALSE(ctx.PunchRunning);
}

TEST_F(RunFrame, AUsersRunKeepsThePunchRunFromStarting) {
  // Set by hand to stand for a users run in progress.
  ctx.UsersRunning = true;
  TimerRefreshPunch(ctx, *host);
  ctx.UsersRunning = false;
  // The refused run leaves the counter at 0 and writes no log line, so a skipped run uses up no
  // number.
  EXPECT_EQ(ctx.PunchRunCounter, 0);
  EXPECT_EQ(Log().find("refresh-punch"), std::string::npos);
}

TEST_F(RunFrame, AStoreThatCannotBeOpenedReachesTheCallerAndReleasesTheFlag) {
  std::filesystem::create_directory(env.dir().file("DDBB.db"));  // a folder where the file should be
  // The failure is not swallowed by the run: the exception reaches whoever called it.
  EXPECT_THROW(TimerRefreshPunch(ctx, *host), std::runtime_error);
  // The flag must be released on the way out of the exception too, or no later punch run could
  // start.
  EXPECT_FALSE(ctx.PunchRunning);
  // The store is opened before the START line is written, so a run that fails here leaves no frame
  // without an end.
  EXPECT_EQ(Log().find("START refresh-punch"), std::string::npos);
}

/*
 * Checks faceid-sim from the client's side: commands go through the library as text, and replies
 * are mostly compared whole, so field order and spacing count too. Each test starts its own
 * simulator and talks to it through a Session, which turns a failed call into "<failed>" so that
 * it shows up in the comparison. The simulator keeps records, users and its clock between
 * commands, so the lines of a test build on one another and cannot be reordered freely. A Session
 * is declared after its simulator and therefore disconnects first.
 */
#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/faceid/FaceIdWire.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using namespace qta::test;

namespace {

// One connection to a simulator, closed at the end.
struct Session {
  // A failed connect is not reported here: the handle stays null, every command then yields
  // "<failed>", and the destructor's close accepts null.
  explicit Session(int port) : handle(Connect(port)) {}
  ~Session() { FaceId_Close(handle); }
  std::string operator()(const std::string& command) { return Exec(handle, command).value_or("<failed>"); }
  FaceIdHandle handle;
};

// Wide enough to hold every record time used below, including the 2031 clock.
const std::string AllTime = "GetRecord(start_time=\"2000-01-01 00:00:00\" end_time=\"2099-12-31 23:59:59\")";

}  // namespace

TEST(FaceIdSim, RecordsAreReturnedInTimeOrderWithinTheSpanAndCleared) {
  TempDir dir;
  Simulator sim("faceid-sim", {"--log", dir.file("log")});
  Session t(sim.port());
  // Records are added as 09:00, 08:00, 10:00, so a reply in time order cannot be mistaken for one
  // in order of arrival.
  EXPECT_EQ(t("AddRecord(time=\"2026-05-04 09:00:00\" id=\"2\" name=\"Bo\" workcode=\"3\")"),
            "Return(result=\"success\")");
  t("AddRecord(time=\"2026-05-04 08:00:00\" id=\"1\" name=\"Ana\" workcode=\"\")");
  t("AddRecord(time=\"2026-05-04 10:00:00\" id=\"3\" name=\"Cy\" workcode=\"1\")");
  // Both ends of the span are inclusive: the records at exactly 08:00:00 and 09:00:00 are
  // returned, the one at 10:00:00 is not.
  EXPECT_EQ(t("GetRecord(start_time=\"2026-05-04 08:00:00\" end_time=\"2026-05-04 09:00:00\")"),
            "Return(result=\"success\" total=\"2\" time=\"2026-05-04 08:00:00\" id=\"1\" name=\"Ana\" workcode=\"\" "
            "status=\"0\" time=\"2026-05-04 09:00:00\" id=\"2\" name=\"Bo\" workcode=\"3\" status=\"0\")");
  // Starting one second after the last record finds nothing, which is a success with total 0 and
  // not a failure.
  EXPECT_EQ(t("GetRecord(start_time=\"2026-05-04 10:00:01\" end_time=\"2026-05-05 00:00:00\")"),
            "Return(result=\"success\" total=\"0\")");
  EXPECT_EQ(t("GetRecord(start_time=\"yesterday\" end_time=\"2026-05-05 00:00:00\")"),
            "Return(result=\"failed\" reason=\"invalid time span\")");
  // Hour 24 ends its day: the last record of the 4th is inside, and only 24:00:00 is taken as hour 24.
  EXPECT_EQ(t("GetRecord(start_time=\"2026-05-04 09:30:00\" end_time=\"2026-05-04 24:00:00\")"),
            "Return(result=\"success\" total=\"1\" time=\"2026-05-04 10:00:00\" id=\"3\" name=\"Cy\" "
            "workcode=\"1\" status=\"0\")");
  // As a start, hour 24 of the 4th lies after everything recorded that day, so the 10:00 record is
  // left out.
  EXPECT_EQ(t("GetRecord(start_time=\"2026-05-04 24:00:00\" end_time=\"2099-12-31 24:00:00\")"),
            "Return(result=\"success\" total=\"0\")");
  EXPECT_EQ(t("GetRecord(start_time=\"2026-05-04 00:00:00\" end_time=\"2026-05-04 24:00:01\")"),
            "Return(result=\"failed\" reason=\"invalid time span\")");
  // Hour 24 is valid only as the bound of a span; a record cannot carry it.
  EXPECT_EQ(t("AddRecord(time=\"2026-05-04 24:00:00\" id=\"4\")"), "Return(result=\"failed\" reason=\"invalid time\")");
  EXPECT_EQ(t("DeleteAllRecord()"), "Return(result=\"success\")");
  EXPECT_EQ(t(AllTime), "Return(result=\"success\" total=\"0\")");
  // The log keeps commands in order of arrival, one to a line, so the 09:00 command comes first
  // although its record sorts second. Position 0 means nothing precedes it.
  EXPECT_EQ(ReadFile(dir.file("log"))
                .find("AddRecord(time=\"2026-05-04 09:00:00\" id=\"2\" name=\"Bo\" workcode=\"3\")\n"
                      "AddRecord(time=\"2026-05-04 08:00:00\""),
            0u);
}

TEST(FaceIdSim, UsersKeepCardPasswordCheckTypeAndFaces) {
  Simulator sim("faceid-sim");
  Session t(sim.port());
  // face_data may be repeated and may contain a line break; both must come back unchanged. The
  // reply has its own field order: check_type is sent after authority but returned before it.
  t("SetEmployee(id=\"10\" name=\"Ana\" card_num=\"0X1\" password=\"55\" authority=\"0X11\" check_type=\"face\" "
    "face_data=\"AA\r\nBB\" face_data=\"CC\")");
  // The space before the closing parenthesis is deliberate input: the command must still parse.
  t("SetEmployee(id=\"9\" name=\"Bo\" authority=\"0X11\" check_type=\"face\" )");
  // Ids are not listed in numeric order: 10 comes before 9.
  EXPECT_EQ(t("GetEmployeeID()"), "Return(result=\"success\" total=\"2\" id=\"10\" id=\"9\")");
  EXPECT_EQ(t("GetEmployee(id=\"10\")"),
            "Return(result=\"success\" id=\"10\" name=\"Ana\" card_num=\"0X1\" password=\"55\" check_type=\"face\" "
            "authority=\"0X11\" face_data=\"AA\r\nBB\" face_data=\"CC\")");
  // Fields that were not given are left out of the reply rather than returned empty.
  EXPECT_EQ(t("GetEmployee(id=\"9\")"),
            "Return(result=\"success\" id=\"9\" name=\"Bo\" check_type=\"face\" authority=\"0X11\")");
  EXPECT_EQ(t("DeleteEmployee(id=\"10\")"), "Return(result=\"success\")");
  EXPECT_EQ(t("DeleteEmployee(id=\"10\")"), "Return(result=\"failed\" reason=\"employee not found\")");
  EXPECT_EQ(t("SetEmployee(id=\"x\" name=\"Bad\")"), "Return(result=\"failed\" reason=\"invalid id\")");
  // Text without parentheses is malformed, while a well-formed command with an unfamiliar name
  // gets a different reason.
  EXPECT_EQ(t("Nonsense"), "Return(result=\"failed\" reason=\"malformed command\")");
  EXPECT_EQ(t("Reboot()"), "Return(result=\"failed\" reason=\"unknown command\")");
}

TEST(FaceIdSim, ClockSetByDeviceInfoStampsRecordsWithoutTime) {
  Simulator sim("faceid-sim");
  Session t(sim.port());
  EXPECT_EQ(t("SetDeviceInfo(time=\"2031-02-03 04:05:06\")"), "Return(result=\"success\")");
  t("SetEmployee(id=\"4\" name=\"Di\")");
  t("AddRecord(id=\"4\")");  // name from the user, work code "0"
  const std::string reply = t(AllTime);
  // The clock keeps running after it is set, so the comparison stops inside the minutes: any stamp
  // from 04:05:06 to 04:09:59 passes.
  EXPECT_EQ(reply.find("Return(result=\"success\" total=\"1\" time=\"2031-02-03 04:0"), 0u) << reply;
  EXPECT_NE(reply.find("id=\"4\" name=\"Di\" workcode=\"0\""), std::string::npos) << reply;
}

TEST(FaceIdSim, StateFileIsLoadedAtStartAndRewrittenAfterEveryChange) {
  TempDir dir;
  const std::string state = dir.file("terminal.json");
  // The loaded record has no status; the last check of this test shows it returned as "0".
  WriteFile(state, R"({"users":[{"id":"1","name":"Ana","face_data":["QQ=="]}],
                       "records":[{"time":"2026-05-04 08:00:00","id":"1","name":"Ana","workcode":"2"}]})");
  {
    Simulator sim("faceid-sim", {"--state", state});
    Session t(sim.port());
    EXPECT_EQ(t("GetEmployee(id=\"1\")"), "Return(result=\"success\" id=\"1\" name=\"Ana\" face_data=\"QQ==\")");
    t("AddRecord(time=\"2026-05-04 07:00:00\" id=\"2\" name=\"Bo\" workcode=\"1\")");
    // The file is read as soon as the reply is in, so the simulator has to save before it answers.
    auto saved = nlohmann::json::parse(ReadFile(state));
    EXPECT_EQ(saved["records"].size(), 2u);
    // The 07:00 record was added last but is saved first: the file is kept in time order as well.
    EXPECT_EQ(saved["records"][0]["id"], "2");
  }
  // The block above has ended the first simulator, so this one can know the records only from the
  // file.
  Simulator again("faceid-sim", {"--state", state});
  Session t(again.port());
  EXPECT_EQ(t(AllTime),
            "Return(result=\"success\" total=\"2\" time=\"2026-05-04 07:00:00\" id=\"2\" name=\"Bo\" workcode=\"1\" "
            "status=\"0\" time=\"2026-05-04 08:00:00\" id=\"1\" name=\"Ana\" workcode=\"2\" status=\"0\")");
}

TEST(FaceIdSim, LateReplyStillArrivesAndSigtermEndsCleanly) {
  Simulator sim("faceid-sim", {"--reply-delay", "300"});
  {
    Session t(sim.port());
    EXPECT_EQ(t("GetEmployeeID()"), "Return(result=\"success\" total=\"0\")");
  }
  // The session is closed by now. An exit code of 0 shows that the process handled the signal and
  // ended by itself.
  sim.process().Kill(SIGTERM);
  EXPECT_EQ(sim.process().Wait(), 0);
}

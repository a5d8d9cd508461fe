// The heartbeat step through "QTA_TALVORA run refresh-punch" against cloud-sim: the two calls before the task
// body, their log lines, the requests carried out, and a cloud service that fails or is gone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/DateTime.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/support/ServiceSandbox.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;

const std::string kStepPrefix = "ERROR \"/license_norvane/src/public/apliacio_client/keep_alive\": ";
const std::string kFolder(ServiceSandbox::SettingsFolder);

// A service installed in its own folder whose cloud service is a cloud-sim, with schedules and an identity.
class HeartbeatRun : public ::testing::Test {
 protected:
  HeartbeatRun() {
    box.SetSchedules();
    box.Import({"QTA_LICENSE\tid_license\tsz\tLIC-7", kFolder + "\tinfo_factorial_users\tsz\t57"});
  }

  // The texts of the log lines (after "date time - ") that start with one of the markers, in order.
  std::vector<std::string> Lines(const std::vector<std::string>& markers) {
    std::vector<std::string> found;
    for (const std::string& text : box.LogTexts())
      for (const auto& marker : markers)
        if (text.starts_with(marker)) found.push_back(text);
    return found;
  }

  // One punch run; a failed heartbeat step fails the run, which exits 1.
  void RunPunch(int expectedExit = 0) {
    const ProcessResult run = box.Run("refresh-punch");
    ASSERT_EQ(run.exitCode, expectedExit) << run.out << run.err;
  }

  ServiceSandbox box;
  CloudSim cloud;
};

const std::vector<std::string> kPunchMarkers = {
    "**************",         "Keep Alive: ",      "Gestionar Peticions: ", "START refresh-punch",
    "Next \"refresh-punch\"", "************ END.", "QTA_TALVORA_Service: "};

}  // namespace

TEST_F(HeartbeatRun, HeartbeatAndHeldRequestsComeBeforeTheBody) {
  box.Import({kFolder + "\tCB_send_email_on_service_not_working\tdword\t1",
              kFolder + "\tE_send_email_on_service_not_working\tsz\tboss@example.com,ops@example.com"});
  const std::string logName = "log_" + LocalTimeText("%Y%m%d") + ".log";
  TDM_apiNorvaneKeepAlive queue;
  queue.AfegirPeticions("LIC-7", "TALVORA", json{{"[LOG]admin@example.com", logName}}.dump());

  RunPunch();

  const auto lines = Lines(kPunchMarkers);
  ASSERT_EQ(lines.size(), 6u) << box.Log();
  EXPECT_EQ(lines[0], "************** Refresh punch ****************");
  EXPECT_THAT(lines[1], StartsWith("Keep Alive: {\"result\":true"));
  EXPECT_THAT(lines[2], StartsWith("Gestionar Peticions: {\"result\":true,\"peticions\":\""));
  EXPECT_THAT(lines[3], StartsWith("START refresh-punch"));
  EXPECT_THAT(lines[4], StartsWith("Next \"refresh-punch\" day "));
  EXPECT_EQ(lines[5], "************ END. \"Refresh punch\" *************");

  const json heartbeats = cloud.Inspect("heartbeats");
  ASSERT_EQ(heartbeats.size(), 1u);
  const json& beat = heartbeats[0];
  EXPECT_EQ(beat["path"], "/aplicacio_client/keep_alive_i_versio_2");
  EXPECT_EQ(beat["id_license"], "LIC-7");
  EXPECT_EQ(beat["aplicacio"], "TALVORA");
  EXPECT_EQ(beat["versio"], "V.3.3.0 (x64)");
  EXPECT_EQ(beat["info"], "{ \"version\":\"V.3.3.0\",\"factorial_users\":57}");
  EXPECT_EQ(beat["email_contact"], "boss@example.com,ops@example.com");
  // The next report is due a minute after the next run the tick stored.
  const auto stored = ParseISO8601(box.Get(kFolder, "refresh-punch-timer-periodically-next"));
  const auto announced = ParseISO8601(beat["next_datetime"].get<std::string>());
  ASSERT_TRUE(stored && announced) << beat.dump();
  EXPECT_NEAR((*announced - *stored) * 86400.0, 60.0, 0.01);

  // The requested log file went out with the lines written so far, the heartbeat's among them.
  const json mailbox = cloud.Inspect("mailbox");
  ASSERT_EQ(mailbox.size(), 1u);
  EXPECT_EQ(mailbox[0]["to"], "admin@example.com");
  EXPECT_EQ(mailbox[0]["subject"], "LIC-7 (Logfile= " + box.folder() + "logs/" + logName + ")");
  EXPECT_THAT(mailbox[0]["body"].get<std::string>(), StartsWith("<p>"));
  EXPECT_THAT(mailbox[0]["body"].get<std::string>(), HasSubstr(" - Keep Alive: {"));
}

TEST_F(HeartbeatRun, TheContactAddressGoesOutOnlyWhenTheFlagIsSet) {
  box.Import({kFolder + "\tE_send_email_on_service_not_working\tsz\tboss@example.com"});
  RunPunch();  // flag missing
  box.Import({kFolder + "\tCB_send_email_on_service_not_working\tdword\t0"});
  RunPunch();
  box.Import({kFolder + "\tCB_send_email_on_service_not_working\tdword\t1"});
  RunPunch();
  const json heartbeats = cloud.Inspect("heartbeats");
  ASSERT_EQ(heartbeats.size(), 3u);
  EXPECT_FALSE(heartbeats[0].contains("email_contact"));
  EXPECT_FALSE(heartbeats[1].contains("email_contact"));
  EXPECT_EQ(heartbeats[2]["email_contact"], "boss@example.com");
}

TEST_F(HeartbeatRun, AnUnreachableCloudSkipsThePunchBodyButNotTheUsersTask) {
  cloud.sim().process().Stop();
  RunPunch(1);

  const auto lines = Lines(kPunchMarkers);
  ASSERT_EQ(lines.size(), 2u) << box.Log();
  EXPECT_EQ(lines[0], "************** Refresh punch ****************");
  EXPECT_THAT(lines[1], StartsWith("QTA_TALVORA_Service: \"Refresh punch ERROR: " + kStepPrefix +
                                   "ERROR POST-> apiNorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:"));
  EXPECT_THAT(box.Log(), Not(HasSubstr("qta-dev-password")));
  // The next run stays stored, so the next attempt follows the series.
  EXPECT_THAT(box.Get(kFolder, "refresh-punch-timer-periodically-next"), Not(IsEmpty()));

  const ProcessResult users = box.Run("refresh-users");
  ASSERT_EQ(users.exitCode, 0) << users.out << users.err;
  EXPECT_THAT(Lines({"************** Refresh users", "Next \"refresh-users\"", "************ END. \"Refresh users\""}),
              ElementsAre("************** Refresh users ****************", StartsWith("Next \"refresh-users\" day "),
                          "************ END. \"Refresh users\" *************"));
}

TEST_F(HeartbeatRun, FailedRequestHandlingAfterAGoodHeartbeatSkipsTheBody) {
  cloud.Override(
      {{"path", "/gestionar_peticions"}, {"reply", {{"result", false}, {"status", 503}, {"message", "busy"}}}});
  RunPunch(1);
  const auto lines = Lines(kPunchMarkers);
  ASSERT_EQ(lines.size(), 3u) << box.Log();
  EXPECT_THAT(lines[1], StartsWith("Keep Alive: {\"result\":true"));
  EXPECT_EQ(lines[2], "QTA_TALVORA_Service: \"Refresh punch ERROR: " + kStepPrefix +
                          "ERROR on \"Gestionar Peticions\"=503: busy");
}

}  // namespace qta::test

// The drain of the punch queue in this process, against factorial-sim, with the pause after a refusal recorded
// instead of slept: refusals pause and go on, an unreached Factorial pauses nothing and keeps the punch queued.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/PunchDelivery.h"
#include "service/ServiceContext.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using test::ReadFile;

// Given to the simulator and also stored, encoded, as the key of account 1, so both sides hold the
// same one.
constexpr const char* ApiKey = "drain-test-api-key";

// Holds a simulator, a queue of three punches and the recorded pauses. Members are built in the
// order they are declared, so the environment exists before everything else and goes away last.
class PunchDrain : public ::testing::Test {
 protected:
  PunchDrain() : sim_("factorial-sim", {"--api-key", ApiKey, "--employees", "5"}) {
    // The identity comes first because the registry and settings paths below are taken from App().
    // The host is an optional for the same reason: it is created only once the identity and
    // settings are in place.
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
    TAPIRegistry(App().AppServiceName, true).WriteString(keys::ServiceImagePath, env_.dir().file("QTA_TALVORA"));
    Set(keys::AccountUrl(1), sim_.url());
    Set(keys::AccountApiKey(1), TCrypt::EncodeSecret(ApiKey));
    Set(keys::EndpointToggle, "/api/2026-07-01/resources/attendance/shifts/toggle_clock");
    Set(keys::TnaKeyUrl(1, 0), "io");
    host_.emplace(nullptr);
    db_.connectar(env_.dir().file("DDBB.db"));
    // Employees 1 to 3 punch at 08:01, 08:02 and 08:03, which gives the tests a known count and a
    // known first punch.
    for (int employee = 1; employee <= 3; ++employee)
      db_.PunchInsert(std::to_string(employee), "Worker", "0", "2026-05-04 08:0" + std::to_string(employee) + ":00",
                      "1", false);
  }

  static void Set(std::string_view name, std::string_view value) {
    TAPIRegistry::SetString(App().AppSettingsFolder, name, value);
  }
  // Asks the simulator to answer the next requests under /api/ with this status, count times. The
  // assertion ends only this helper, not the calling test.
  void FailNext(int count, int status) {
    httplib::Client control(sim_.url());
    const nlohmann::json body = {
        {"count", count}, {"status", status}, {"body", "{\"error\":\"no\"}"}, {"path", "/api/"}};
    ASSERT_TRUE(control.Post("/__sim/fail", body.dump(), "application/json"));
  }
  // Drains with the pause recorded.
  void Drain() {
    // The last argument takes the place of sleeping: each wait is added to pauses_, so the tests
    // run without delay and can count the waits. The delivery is built anew for each call, while
    // pauses_ keeps growing.
    TPunchDelivery delivery(*host_, ctx_.DM_apiFACTORIAL, ctx_.DM_apiNorvaneKeepAlive,
                            [this](std::chrono::milliseconds wait) { pauses_.push_back(wait); });
    delivery.Drain(db_);
  }
  std::string Log() { return ReadFile(host_->LogFilePath()); }

  test::TestEnvironment env_;
  test::Simulator sim_;
  TServiceContext ctx_;  // its clients; the queue is db_
  std::optional<TAppService> host_;
  TdmDDBB db_;
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(PunchDrain, EveryRefusalPausesAndTheDrainGoesOn) {
  // Two of the three punches are refused, so two pauses follow and the third is delivered. The
  // queue still ends empty, because a refused punch leaves it as well.
  FailNext(2, 400);
  Drain();
  EXPECT_THAT(pauses_, ElementsAre(TPunchDelivery::FailurePause, TPunchDelivery::FailurePause));
  EXPECT_EQ(db_.QueuedCount(), 0);
  EXPECT_THAT(Log(), HasSubstr("BBDD to Factorial - PostFitxatge -> #ok=1 / #errors=2"));
}

TEST_F(PunchDrain, AnUnreachedFactorialPausesNothingAndKeepsTheWholeQueue) {
  // Changed after the fixture was built, so the drain must use the stored value of this moment.
  // Nothing is expected to listen on that port.
  Set(keys::AccountUrl(1), "http://127.0.0.1:1");
  Drain();
  EXPECT_THAT(pauses_, ::testing::IsEmpty());
  EXPECT_EQ(db_.QueuedCount(), 3);
  std::string id, name, workcode, time, device;
  // Claiming now gives the oldest punch, employee 1 at 08:01, so the failed attempt neither lost
  // it nor moved it behind the others.
  ASSERT_TRUE(db_.Claim(id, name, workcode, time, device));
  EXPECT_EQ(id + " " + time, "1 2026-05-04 08:01:00");
  EXPECT_THAT(Log(), HasSubstr("stopped, Factorial not reached: 3 punches stay queued for the next run ("));
  // An unreached service counts as neither a success nor an error, so both counters stay at 0.
  EXPECT_THAT(Log(), HasSubstr("BBDD to Factorial - PostFitxatge -> #ok=0 / #errors=0"));
}

}  // namespace
}  // namespace qta

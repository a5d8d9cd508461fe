// Punch runs while Factorial is away, busy, redirecting or cutting its answers, through the real service and
// simulators: a punch is delivered once or kept (queued, or refused with its report), never counted as
// delivered without a 2xx answer.

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/DDBB.h"
#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Tests pass this whole line to LogLines, so a count off by one finds no line and the size check
// fails.
std::string Summary(int ok, int errors) {
  return "BBDD to Factorial - PostFitxatge -> #ok=" + std::to_string(ok) + " / #errors=" + std::to_string(errors);
}

std::string StoppedPrefix() { return "BBDD to Factorial - PostFitxatge -> stopped, "; }

// Counts seconds after 08:00:00, so 75 would give 08:01:15. Minutes do not carry into the hour:
// 3600 would give 08:60:00. The callers here stay below 50.
std::string Clock(int second) {
  char text[32];  // room for any int, as the format checker asks
  std::snprintf(text, sizeof text, "08:%02d:%02d", second / 60, second % 60);
  return text;
}

// Arms the simulator so that one call on the shifts path gets this answer; the count of 1 is used
// up by it and later calls are handled normally. Call it after the world is built and before the
// run it should disturb. The fixed body is what a later check looks for in the log.
void Fail(PunchWorld& world, int status, const Json& headers = Json::object(), bool cut = false) {
  PostJson(world.factorial().url(), "/__sim/fail",
           Json{{"count", 1},
                {"status", status},
                {"body", "{\"error\":\"later\"}"},
                {"path", ShiftsPath},
                {"headers", headers},
                {"cut", cut}});
}

// The first run stops at its first punch and leaves all 50 in the queue; the second run, with
// nothing changed but the address, must send them in the order they were made.
TEST(DeliveryStopsTest, AnOutageOfOneRunKeepsEveryPunchQueuedAndTheNextRunDeliversThemInOrder) {
  constexpr int Punches = 50;
  PunchWorld world;
  std::vector<FactorialCall> expected;
  // Ten employees get five toggles each: k = 0 and k = 10 both belong to employee 1, at 08:00:00
  // and 08:00:10. Order matters here, because a toggle depends on the ones sent before it for the
  // same employee.
  for (int k = 0; k < Punches; ++k) {
    const int employee = 1 + k % 10;
    world.terminal(1).Punch(At(Clock(k)), std::to_string(employee), "0");
    expected.push_back({"toggle_clock", Body(Clock(k), employee)});
  }
  // Nothing listens on port 1 of loopback: the connection is refused before any request leaves.
  world.Set("factorial-api-url-1", "sz", "http://127.0.0.1:1");
  // The expected error names the punch of Clock(0), the first in the queue: the drain gave up
  // there and did not go through the other 49.
  world.RunPunchFailing("Factorial could not be reached: [User Id. 1] - " + T(Clock(0)) +
                        " - tnakey=io: ERROR FACTORIAL -> Couldn't connect to server");

  // The simulator saw no call, so none of the 50 punches can have been recorded and all may be
  // sent again without making duplicates.
  EXPECT_THAT(world.Calls(), IsEmpty());
  EXPECT_THAT(world.Queued(), SizeIs(Punches));
  EXPECT_THAT(world.Refused(), IsEmpty());
  const auto stopped = world.LogLines(StoppedPrefix());
  ASSERT_THAT(stopped, SizeIs(1));
  EXPECT_THAT(stopped[0],
              StartsWith(StoppedPrefix() + "Factorial not reached: 50 punches stay queued for the next run ("));
  EXPECT_THAT(stopped[0], HasSubstr("tnakey=io: ERROR FACTORIAL -> "));
  EXPECT_THAT(world.LogLines("ERROR apiFACTORIAL"), IsEmpty());
  // Punches that stay queued count neither as delivered nor as errors, hence 0 and 0 although 50
  // were waiting.
  EXPECT_THAT(world.LogLines(Summary(0, 0)), SizeIs(1));

  world.Set("factorial-api-url-1", "sz", world.factorial().url());
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  // Comparing the whole vector checks order, bodies and the absence of duplicates at once.
  EXPECT_EQ(world.Calls(), expected);
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.LogLines(Summary(Punches, 0)), SizeIs(1));
}

// A refused API key refuses every punch alike and Factorial did nothing with any: they stay queued until the key
// is set right, instead of each becoming a refused punch to requeue by hand.
TEST(DeliveryStopsTest, ARefusedApiKeyKeepsEveryPunchQueuedUntilTheKeyIsSetRight) {
  PunchWorld world;
  // Three employees with one toggle each, so no punch depends on the outcome of another.
  for (int k = 0; k < 3; ++k) world.terminal(1).Punch(At(Clock(k)), std::to_string(1 + k), "0");
  world.Set("factorial-api-key-1", "secret", "not-the-key");
  // Like the outage, a refused key makes the run itself fail, and the error names the first punch
  // alone.
  world.RunPunchFailing("Factorial refused the account's credentials: [User Id. 1] - " + T(Clock(0)));
  EXPECT_THAT(world.Queued(), SizeIs(3));
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.LogLines(StoppedPrefix() + "Factorial refused the account's credentials"), SizeIs(1));

  world.Set("factorial-api-key-1", "secret", FactorialApiKey);
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.Calls(), SizeIs(4));  // the one refused for its key, then each punch once
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
}

// A server that asks for patience stops the drain at the first punch without failing the run. The
// second run then shows whether the wait is still in force.
TEST(DeliveryStopsTest, NotNowHoldsTheQueueForTheWaitFactorialAskedFor) {
  struct Case {
    int status;
    Json headers;
    // The reason as logged between the stop prefix and the number of queued punches.
    std::string why;
    // Whether a run started right after the first one may call Factorial again.
    bool secondRunSends;
  };
  // A wait of 3600 s is still running when the second run starts, so that run must hold back. No
  // Retry-After header, or a wait of 0 s, leaves the second run free to send.
  const Case cases[] = {
      {429, {{"Retry-After", "3600"}}, "Factorial asks to wait 3600 s", false},
      {503, Json::object(), "Factorial asks to call later", true},
      {502, {{"Retry-After", "0"}}, "Factorial asks to wait 0 s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A new world for each case keeps the 3600 s wait of the first case from holding back the next
    // ones.
    PunchWorld world;
    world.terminal(1).Punch(At("08:00:00"), "1", "0");
    world.terminal(1).Punch(At("08:01:00"), "2", "0");
    Fail(world, c.status, c.headers);
    ASSERT_EQ(world.RunPunch().exitCode, 0);

    // The second punch is not tried after the first is put off, and both remain queued.
    EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("08:00:00", 1)}));
    EXPECT_THAT(world.Queued(), SizeIs(2));
    EXPECT_THAT(world.Refused(), IsEmpty());
    const auto stopped = world.LogLines(StoppedPrefix());
    ASSERT_THAT(stopped, SizeIs(1));
    EXPECT_THAT(stopped[0], StartsWith(StoppedPrefix() + c.why + ": 2 punches stay queued for the next run ("));
    EXPECT_THAT(stopped[0], HasSubstr("HTTPProtocolError = {\"error\":\"later\"}"));

    ASSERT_EQ(world.RunPunch().exitCode, 0);
    if (c.secondRunSends) {
      // Calls accumulate over both runs: 08:00:00 appears twice because its first attempt got the
      // armed error and its second was accepted.
      EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("08:00:00", 1)},
                                             FactorialCall{"toggle_clock", Body("08:00:00", 1)},
                                             FactorialCall{"toggle_clock", Body("08:01:00", 2)}));
      EXPECT_THAT(world.Queued(), IsEmpty());
    } else {
      // Still the single call of the first run: while the wait lasts, the service does not even
      // probe Factorial.
      EXPECT_THAT(world.Calls(), SizeIs(1));
      EXPECT_THAT(world.Queued(), SizeIs(2));
      EXPECT_THAT(world.LogLines(StoppedPrefix() + "Factorial asked to wait until "), SizeIs(1));
    }
    EXPECT_THAT(world.Refused(), IsEmpty());
  }
}

TEST(DeliveryStopsTest, ARedirectIsARefusalWithItsReportAndTheDrainGoesOn) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "1", "0");
  world.terminal(1).Punch(At("08:01:00"), "2", "0");
  // The target lies on the simulator itself, so its host can be reached and the redirect is left
  // alone by the client's own choice.
  const std::string elsewhere = world.factorial().url() + "/elsewhere";
  Fail(world, 307, {{"Location", elsewhere}});
  // The run reports failure because of the refused punch, even though the other one is delivered.
  world.RunPunchFailing("a punch was refused: [User Id. 1] - " + T("08:00:00") +
                        " - tnakey=io: ERROR FACTORIAL -> HTTPProtocolError = HTTP 307 redirect");

  // A redirect concerns one call, so unlike an outage it does not end the drain: 08:01:00 is still
  // sent.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("08:00:00", 1)},
                                         FactorialCall{"toggle_clock", Body("08:01:00", 2)}));
  const auto refused = world.Refused();
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_THAT(refused[0].result,
              StartsWith("time=" + At("08:00:00") + " / id=1 / workcode=0 / [User Id. 1] - " + T("08:00:00") +
                         " - tnakey=io: ERROR FACTORIAL -> HTTPProtocolError = HTTP 307 redirect to \"" + elsewhere +
                         "\" not followed -> POST: "));
  EXPECT_THAT(world.LogLines(Summary(1, 1)), SizeIs(1));
  // An empty object logged as the answer would mean the redirect had been taken for a result.
  EXPECT_THAT(world.LogLines(" -> {}"), IsEmpty());
  EXPECT_THAT(world.Queued(), IsEmpty());
}

// The request arrived but its answer broke off, so Factorial may have recorded the punch. Queuing
// it again could record it twice; it goes to the refused punches instead, and the drain ends.
TEST(DeliveryStopsTest, AnAnswerCutAfterTheRequestIsRefusedOnceAndEndsTheDrain) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "1", "0");
  world.terminal(1).Punch(At("08:01:00"), "2", "0");
  // Even a 201 status does not count as delivered when the body is incomplete.
  Fail(world, 201, Json::object(), true);
  world.RunPunchFailing("a punch was refused: [User Id. 1] - " + T("08:00:00") +
                        " - tnakey=io: ERROR FACTORIAL -> Transferred a partial file");

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("08:00:00", 1)}));
  const auto refused = world.Refused();
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_EQ(refused[0].id, "1");
  // The one punch still queued is 08:01:00; the cut one has already left the queue.
  EXPECT_THAT(world.LogLines(StoppedPrefix() + "the outcome of the last call is unknown: 1 punches stay queued"),
              SizeIs(1));
  EXPECT_THAT(world.Queued(), SizeIs(1));

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  // The second run adds the waiting punch alone. The cut one is not repeated, which shows that
  // refused punches are not picked up by a later run.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("08:00:00", 1)},
                                         FactorialCall{"toggle_clock", Body("08:01:00", 2)}));
  EXPECT_THAT(world.Refused(), SizeIs(1));
  EXPECT_THAT(world.Queued(), IsEmpty());
}

// An empty record id would equal the empty company identifier of two cached users, so a plain
// lookup could credit the punch to one of them. The valid record beside it shows that the drain
// still works.
TEST(DeliveryStopsTest, ARecordWithAnEmptyIdQueuesNothingInCompanyIdentifierMode) {
  // Declared before the world, so the folder with the state file is destroyed after it.
  TempDir states;
  const std::string state = states.file("terminal1.json");
  // The file must exist before the world is built, since its path is passed to the constructor.
  WriteFile(state, Json{{"records", Json::array({Json{{"time", At("09:00:00")}, {"id", ""}, {"workcode", "1"}},
                                                 Json{{"time", At("09:05:00")}, {"id", "0003"}, {"workcode", "1"}}})}}
                       .dump());
  PunchWorld world(1, {{"--state", state}});
  world.Set("hanvon-id", "sz", "company_identifier");
  {
    // Cached terminal users: two without a company identifier, one with "0003".
    TdmDDBB db;
    // The connection object lives in this block alone and is gone before the service runs on the
    // same database.
    db.connectar(world.DatabasePath());
    bool written = false;
    ASSERT_TRUE(db.Insert_or_Update_Hanvon_User("11", "", "Ana", "", "", "", "", written));
    ASSERT_TRUE(db.Insert_or_Update_Hanvon_User("12", "", "Bo", "", "", "", "", written));
    ASSERT_TRUE(db.Insert_or_Update_Hanvon_User("3", "0003", "Cy", "", "", "", "", written));
  }
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  // Record id 0003 is sent as employee 3. The empty one leaves no call, no refusal and no queued
  // punch.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("09:05:00", 3)}));
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.Queued(), IsEmpty());
}

}  // namespace
}  // namespace qta::test

// Calls whose answer never came whole: a kept-alive connection that dies after Factorial acted, a reply over
// the size cap. No call is sent twice behind the service's back; a punch Factorial may hold is refused with
// "outcome unknown" in its report and left out of a requeue unless asked for; a 2xx status is a delivery
// whatever its body. A work code without meaning is kept as refused, and refused punches can be dismissed.

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"
#include "tests/support/MisbehavingFactorial.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

std::string Summary(int ok, int errors) {
  return "BBDD to Factorial - PostFitxatge -> #ok=" + std::to_string(ok) + " / #errors=" + std::to_string(errors);
}

// The report of a punch whose call may have reached Factorial.
std::string UnknownReportStart(const std::string& clock, int employee, const std::string& workcode) {
  return "time=" + At(clock) + " / id=" + std::to_string(employee) + " / workcode=" + workcode + " / outcome unknown";
}

TEST(UnansweredCallsTest, ACallWhoseKeptAliveConnectionDiesIsNeverSentTwice) {
  PunchWorld world;
  MisbehavingFactorial peer(world.factorial().port(),
                            {.kind = MisbehavingFactorial::Misbehaviour::Kind::DropAnswer, .call = 2});
  world.Set("factorial-api-url-1", "sz", peer.url());
  for (int employee = 1; employee <= 4; ++employee)
    world.terminal(1).Punch(At("08:0" + std::to_string(employee) + ":00"), std::to_string(employee), "1");

  world.RunPunchFailing(
      "a punch was refused: [User Id. 2] - " + T("08:02:00") +
      " - tnakey=in: ERROR FACTORIAL -> the connection closed before any answer; the request was not sent again");
  // Factorial acted on the second call, whose answer died with its kept-alive connection: it is not sent again.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("08:01:00", 1)},
                                         FactorialCall{"clock_in", Body("08:02:00", 2)}));
  const auto seen = peer.Requests();
  ASSERT_THAT(seen, SizeIs(2));
  EXPECT_TRUE(seen[1].reusedConnection);
  EXPECT_TRUE(seen[1].misbehaved);
  const auto refused = world.Refused();
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_EQ(refused[0].id, "2");
  EXPECT_THAT(refused[0].result, ::testing::StartsWith(UnknownReportStart("08:02:00", 2, "1")));
  EXPECT_THAT(world.LogLines(Summary(1, 1)), SizeIs(1));
  EXPECT_THAT(world.Queued(), SizeIs(2));

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(
      world.Calls(),
      ElementsAre(FactorialCall{"clock_in", Body("08:01:00", 1)}, FactorialCall{"clock_in", Body("08:02:00", 2)},
                  FactorialCall{"clock_in", Body("08:03:00", 3)}, FactorialCall{"clock_in", Body("08:04:00", 4)}));
  EXPECT_THAT(world.LogLines(Summary(2, 0)), SizeIs(1));
  EXPECT_THAT(world.Refused(), SizeIs(1));
  EXPECT_THAT(world.Queued(), IsEmpty());
}

TEST(UnansweredCallsTest, AReplyOverTheCapIsADeliveryOnlyWithA2xxStatus) {
  struct Case {
    int status;
    bool chunked;
    bool delivered;
  };
  const std::vector<Case> cases = {{200, false, true}, {201, true, true}, {422, false, false}, {503, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.chunked ? " chunked" : " with its length"));
    PunchWorld world;
    const std::string deployment = ReadFile(world.box().env().deploymentPath());
    WriteFile(world.box().env().deploymentPath(),
              std::regex_replace(deployment, std::regex("# max_reply_mb = 256"), "max_reply_mb = 1"));
    MisbehavingFactorial peer(world.factorial().port(),
                              {.kind = MisbehavingFactorial::Misbehaviour::Kind::OversizeAnswer,
                               .call = 1,
                               .status = c.status,
                               .bodyBytes = 3u << 20,
                               .chunked = c.chunked});
    world.Set("factorial-api-url-1", "sz", peer.url());
    world.terminal(1).Punch(At("08:01:00"), "1", "1");
    world.terminal(1).Punch(At("08:02:00"), "2", "1");

    if (c.delivered) ASSERT_EQ(world.RunPunch().exitCode, 0);
    else
      world.RunPunchFailing("a punch was refused: [User Id. 1] - " + T("08:01:00") +
                            " - tnakey=in: ERROR FACTORIAL -> the reply is larger than 1048576 bytes");
    if (c.delivered) {
      EXPECT_THAT(world.LogLines(Summary(2, 0)), SizeIs(1));
      EXPECT_THAT(world.Refused(), IsEmpty());
      EXPECT_THAT(world.LogLines("clock_in: " + Body("08:01:00", 1) + " -> (a 2xx reply over the size cap"), SizeIs(1));
    } else {
      EXPECT_THAT(world.LogLines(Summary(0, 1)), SizeIs(1));
      const auto refused = world.Refused();
      ASSERT_THAT(refused, SizeIs(1));
      EXPECT_THAT(refused[0].result, ::testing::StartsWith(UnknownReportStart("08:01:00", 1, "1")));
      EXPECT_THAT(refused[0].result, HasSubstr("the reply is larger than 1048576 bytes"));
      EXPECT_THAT(world.Queued(), SizeIs(1));
    }
  }
}

TEST(UnansweredCallsTest, RequeueLeavesUnknownOutcomesOutAndDismissedPunchesLeaveTheList) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:01:00"), "1", "2");  // clock out while clocked out: refused by Factorial
  world.terminal(1).Punch(At("08:02:00"), "2", "9");  // work code 9 has no meaning on terminal 1: kept refused
  world.terminal(1).Punch(At("08:03:00"), "3", "1");  // its answer is cut: outcome unknown
  PostJson(world.factorial().url(), "/__sim/fail",
           Json{{"count", 1},
                {"status", 201},
                {"body", Json::object()},
                {"path", std::string(ShiftsPath) + "clock_in"},
                {"cut", true}});
  world.RunPunchFailing("a punch was refused: [User Id. 1] - " + T("08:01:00") + " - tnakey=out: UNABLE_TO_CLOCK");
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_out", Body("08:01:00", 1)},
                                         FactorialCall{"clock_in", Body("08:03:00", 3)}));
  EXPECT_THAT(world.LogLines(Summary(0, 3)), SizeIs(1));

  const Json listed = world.AdminJson({"refused", "list", "--json"});
  ASSERT_THAT(listed, SizeIs(3));
  EXPECT_EQ(listed[0]["outcome_unknown"], false);
  EXPECT_EQ(listed[1]["outcome_unknown"], false);
  EXPECT_EQ(listed[1]["report"], "time=" + At("08:02:00") + " / id=2 / workcode=9 / [User Id. 2] - " + At("08:02:00") +
                                     " - work code 9 has no meaning on terminal 1: not sent to Factorial (map it, "
                                     "then requeue the punch)");
  EXPECT_EQ(listed[2]["outcome_unknown"], true);
  const long long unknownId = listed[2]["id"].get<long long>();
  const std::string text = world.Admin({"refused", "list"}).out;
  EXPECT_THAT(text, HasSubstr(At("08:03:00") + " terminal 1 user 3 (Worker) workcode 1 [outcome unknown]: "));
  EXPECT_THAT(text, Not(HasSubstr("workcode 9 [outcome unknown]")));
  const Json counted = world.AdminJson({"status", "--json"})["punches"];
  EXPECT_EQ(counted["refused"], 3);
  EXPECT_EQ(counted["unknown_outcome"], 1);
  EXPECT_EQ(counted["oldest_unknown_outcome"], At("08:03:00"));
  EXPECT_THAT(world.Admin({"status"}).out, HasSubstr("\n  of unknown outcome: 1, oldest " + At("08:03:00")));

  // Once the work code means something, a requeue of all delivers the unmapped punch; the unknown one stays.
  world.Set("1_tnakey_9_url", "sz", "in");
  const ProcessResult requeued = world.Admin({"refused", "requeue", "--all"});
  EXPECT_EQ(requeued.exitCode, 0) << requeued.err;
  EXPECT_THAT(requeued.out, HasSubstr("1 refused punches of unknown outcome left out"));
  EXPECT_THAT(requeued.out, HasSubstr("2 refused punches moved back to the queue"));
  world.SetEmployeeState(1, "clocked_in");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_THAT(world.LogLines(Summary(2, 0)), SizeIs(1));
  ASSERT_THAT(world.AdminJson({"refused", "list", "--json"}), SizeIs(1));

  // Asked for by id, or with --include-unknown, it moves.
  EXPECT_EQ(world.Admin({"refused", "requeue", "--since", Yesterday()}).exitCode, 0);
  EXPECT_THAT(world.Queued(), IsEmpty());
  const ProcessResult byId = world.Admin({"refused", "requeue", "--id", std::to_string(unknownId)});
  EXPECT_EQ(byId.exitCode, 0) << byId.err;
  EXPECT_THAT(world.Queued(), SizeIs(1));
  EXPECT_THAT(world.Refused(), IsEmpty());

  // Factorial had held it after all (the employee is clocked in): refused again, then dismissed, so that the
  // refused count comes back to 0.
  world.SetEmployeeState(3, "clocked_in");
  world.RunPunchFailing("a punch was refused: [User Id. 3] - " + T("08:03:00") + " - tnakey=in: UNABLE_TO_CLOCK");
  ASSERT_THAT(world.Refused(), SizeIs(1));
  const ProcessResult dismissed = world.Admin({"refused", "dismiss", "--all"});
  EXPECT_EQ(dismissed.exitCode, 0) << dismissed.err;
  EXPECT_THAT(world.Refused(), IsEmpty());
  const Json status = world.AdminJson({"status", "--json"});
  EXPECT_EQ(status["punches"]["refused"], 0);
  EXPECT_EQ(status["punches"]["dismissed"], 1);
  EXPECT_EQ(status["punches"]["oldest_dismissed"], At("08:03:00"));
  EXPECT_EQ(status["punches"]["unknown_outcome"], 0);
  const Json kept = world.AdminJson({"refused", "list", "--dismissed", "--json"});
  ASSERT_THAT(kept, SizeIs(1));
  EXPECT_EQ(kept[0]["user_id"], "3");
  EXPECT_THAT(kept[0]["report"].get<std::string>(), HasSubstr("UNABLE_TO_CLOCK"));
  EXPECT_THAT(world.Admin({"refused", "list"}).out, HasSubstr("No refused punches"));
  EXPECT_EQ(world.Admin({"refused", "dismiss"}).exitCode, 2);
}

}  // namespace
}  // namespace qta::test

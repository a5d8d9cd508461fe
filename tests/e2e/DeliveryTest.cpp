// Punch delivery end to end: punches made on faceid-sim terminals, one "QTA_TALVORA run refresh-punch", and
// the exact attendance calls factorial-sim received, the mails cloud-sim relayed, the log and the punch store.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/PunchWorld.h"

namespace qta::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The unnamed namespace gives this helper internal linkage, so a helper of the same name in
// another test file does not clash with it.
std::string Summary(int ok, int errors) {
  return "BBDD to Factorial - PostFitxatge -> #ok=" + std::to_string(ok) + " / #errors=" + std::to_string(errors);
}

// Eight punches lead to six calls: work codes 9 and 6 are stopped before sending. Five are
// delivered and three refused, since the toggle at 11:30:00 is sent but turned down. The punches
// of one employee build on each other, so changing their order changes which ones are accepted.
TEST(DeliveryTest, EachWorkCodeGoesToItsEndpointWithItsBody) {
  PunchWorld world;
  Terminal& terminal = world.terminal(1);
  terminal.Punch(At("08:00:00"), "1", "1");  // clock in, no break configuration
  terminal.Punch(At("10:00:00"), "1", "5");  // break start, configuration id of blanks only
  terminal.Punch(At("10:15:00"), "1", "4");  // break end
  terminal.Punch(At("11:00:00"), "1", "3");  // break start, configuration 7
  terminal.Punch(At("11:30:00"), "1", "");   // no work code: "0", the toggle... while on a break: refused
  terminal.Punch(At("12:00:00"), "2", "0");  // toggle
  terminal.Punch(At("12:30:00"), "2", "9");  // unmapped: nothing sent, refused naming the work code and terminal
  terminal.Punch(At("13:00:00"), "2", "6");  // a key that is no punch kind: nothing sent, refused

  // The run ends with 0 despite three refusals; refusals of this kind do not make it fail.
  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(
      world.Calls(),
      ElementsAre(FactorialCall{"clock_in", Body("08:00:00", 1)}, FactorialCall{"break_start", Body("10:00:00", 1)},
                  FactorialCall{"break_end", Body("10:15:00", 1)},
                  FactorialCall{"break_start", Body("11:00:00", 1, ",\"time_settings_break_configuration_id\":7")},
                  FactorialCall{"toggle_clock", Body("11:30:00", 1)},
                  FactorialCall{"toggle_clock", Body("12:00:00", 2)}));
  // The id in the answer is chosen by the simulator, so the check stops right before its value.
  const auto clockIn = world.LogLines("clock_in: ");
  ASSERT_EQ(clockIn.size(), 1u);
  EXPECT_THAT(clockIn[0], ::testing::StartsWith("clock_in: " + Body("08:00:00", 1) + " -> {\"id\":"));
  EXPECT_EQ(world.LogLines("break_start: ").size(), 2u);
  EXPECT_EQ(world.LogLines("break_end: ").size(), 1u);
  // Two toggles were sent but one such line exists: the refused call at 11:30:00 does not get it.
  EXPECT_EQ(world.LogLines("toggle: ").size(), 1u);
  EXPECT_THAT(world.LogLines("UNKNOWN"),
              ElementsAre("**** UNKNOWN TNAKEY_URL = \"lunch\": BODY=" + Body("13:00:00", 2)));
  // This report gives the time in the form the terminal recorded, At, where the other refusals use
  // T.
  const std::string unmapped = "[User Id. 2] - " + At("12:30:00") +
                               " - work code 9 has no meaning on terminal 1: not sent to Factorial (map it, then "
                               "requeue the punch)";
  EXPECT_THAT(world.LogLines("has no meaning"), ElementsAre("ERROR apiFACTORIAL: " + unmapped));
  // The toggle while on a break is refused without repair (the switch is off by default).
  EXPECT_THAT(world.LogLines(Summary(5, 3)), ::testing::SizeIs(1));
  const auto refused = world.Refused();
  ASSERT_EQ(refused.size(), 3u);
  // A refused result begins with the stored punch and continues with the error. The empty work
  // code shows up as 0 here, so it was replaced before the report was written.
  EXPECT_EQ(refused[0].result, "time=" + At("11:30:00") + " / id=1 / workcode=0 / [User Id. 1] - " + T("11:30:00") +
                                   " - tnakey=io: UNABLE_TO_CLOCK");
  EXPECT_EQ(refused[1].result, "time=" + At("12:30:00") + " / id=2 / workcode=9 / " + unmapped);
  EXPECT_EQ(refused[2].result, "time=" + At("13:00:00") + " / id=2 / workcode=6 / [User Id. 2] - " + T("13:00:00") +
                                   " - tnakey=lunch: \"lunch\" is not a punch kind (io, in, out, start, end): "
                                   "nothing sent");
  // Refused punches leave the queue too; otherwise the next run would send them again.
  EXPECT_THAT(world.Queued(), IsEmpty());
}

// With the repair switch on, a refused clock_in is tried as break_end at the same time. That
// succeeds for an employee on a break, and the chain ends there.
TEST(DeliveryTest, ClockInRefusedIsTakenAsTheEndOfABreak) {
  PunchWorld world;
  world.Set("REC_autodefine_in_out", "dword", "1");
  // Mails for forced attendance are switched on with a valid address, so the empty mailbox below
  // shows that ending a break does not count as forced.
  world.Set("CB_send_email_on_forced_attendance", "dword", "1");
  world.Set("E_send_email_on_forced_attendance", "sz", "boss@example.com");
  world.SetEmployeeState(3, "on_break");
  world.terminal(1).Punch(At("09:00:00"), "3", "1");

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  // No second clock_in follows: the accepted break_end stands in for the punch.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("09:00:00", 3)},
                                         FactorialCall{"break_end", Body("09:00:00", 3)}));
  EXPECT_THAT(world.LogLines("UNABLE_TO_CLOCK"),
              ElementsAre("==> UNABLE_TO_CLOCK \"clock_in\" ==> \"breaks/end\" -->"));
  EXPECT_THAT(world.Mailbox(), IsEmpty());
  // Two calls, yet one delivered punch: the summary counts punches, and the refused first attempt
  // is no error.
  EXPECT_THAT(world.LogLines(Summary(1, 0)), ::testing::SizeIs(1));
}

// The longest repair: clock_in is refused, break_end is refused as there is no break, clock_out
// closes the open shift, and clock_in is sent again. All four calls carry the time of the punch.
TEST(DeliveryTest, ClockInRefusedTwiceClosesTheShiftAndMailsTheForcedClockOut) {
  PunchWorld world;
  world.Set("REC_autodefine_in_out", "dword", "1");
  world.Set("CB_send_email_on_forced_attendance", "dword", "1");
  world.Set("E_send_email_on_forced_attendance", "sz", "boss@example.com");
  // This state makes both clock_in and break_end fail, which is what leads the repair to
  // clock_out.
  world.SetEmployeeState(4, "clocked_in");
  // The name given here is the one the mail shows next to the employee id.
  world.terminal(1).Punch(At("09:00:00"), "4", "1", "Laia Puig");

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(
      world.Calls(),
      ElementsAre(FactorialCall{"clock_in", Body("09:00:00", 4)}, FactorialCall{"break_end", Body("09:00:00", 4)},
                  FactorialCall{"clock_out", Body("09:00:00", 4)}, FactorialCall{"clock_in", Body("09:00:00", 4)}));
  // One line for each repair step; the second repeats the refusals so far before naming the next
  // endpoint.
  EXPECT_THAT(world.LogLines("UNABLE_TO_CLOCK"),
              ElementsAre("==> UNABLE_TO_CLOCK \"clock_in\" ==> \"breaks/end\" -->",
                          "==> UNABLE_TO_CLOCK \"clock_in\" ==> UNABLE_TO_CLOCK \"breaks/end\" ==> \"clock_out\" -->"));
  // One mail for the whole chain, about the forced clock_out; the refused break_end and the
  // repeated clock_in add none.
  const Json mails = world.Mailbox();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["to"], "boss@example.com");
  EXPECT_EQ(mails[0]["subject"], "Biostar 2 to Factorial - Forced Attendance");
  EXPECT_EQ(mails[0]["body"], "<p><b><u>Forced Attendance</b></u><br>User: Laia Puig (Id.4)<br>'/clock_out' at " +
                                  T("09:00:00") + "' to enable '/clock_in'</p>");
  EXPECT_THAT(world.LogLines("on \"Forced Attendance\""),
              ElementsAre("Send Email to \"boss@example.com\" on \"Forced Attendance\""));
  EXPECT_THAT(world.LogLines(Summary(1, 0)), ::testing::SizeIs(1));
}

// The mirror case: with no shift open, clock_out is refused, so clock_in opens one and clock_out
// is repeated. Both get 18:00:00, so the resulting shift has no length, and the mail tells the
// recipient about it.
TEST(DeliveryTest, ClockOutRefusedOpensAShiftFirst) {
  PunchWorld world;
  world.Set("REC_autodefine_in_out", "dword", "1");
  world.Set("CB_send_email_on_forced_attendance", "dword", "1");
  world.Set("E_send_email_on_forced_attendance", "sz", "boss@example.com");
  world.terminal(1).Punch(At("18:00:00"), "5", "2", "Pau");  // employee 5 is clocked out

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_out", Body("18:00:00", 5)},
                                         FactorialCall{"clock_in", Body("18:00:00", 5)},
                                         FactorialCall{"clock_out", Body("18:00:00", 5)}));
  EXPECT_THAT(world.LogLines("UNABLE_TO_CLOCK"), ElementsAre("==> UNABLE_TO_CLOCK \"clock_out\" ==> \"clock_in\" -->"));
  const Json mails = world.Mailbox();
  ASSERT_EQ(mails.size(), 1u);
  // The mail names the forced call first and then the punch it made possible, here clock_in for
  // clock_out.
  EXPECT_EQ(mails[0]["body"], "<p><b><u>Forced Attendance</b></u><br>User: Pau (Id.5)<br>'/clock_in' at " +
                                  T("18:00:00") + "' to enable 'clock_out'</p>");
}

// The repair runs through, but its mail fails and the punch is stored as refused. Such a refusal
// does not mean that Factorial received nothing: the calls had gone out before the mail was tried.
TEST(DeliveryTest, MailThatCannotBeHandedOverRefusesTheRepairedPunch) {
  PunchWorld world;
  world.Set("REC_autodefine_in_out", "dword", "1");
  world.Set("CB_send_email_on_forced_attendance", "dword", "1");  // and no address: the relay refuses
  world.terminal(1).Punch(At("18:00:00"), "5", "2");

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  // The same three calls as in a repair whose mail goes through; the failed mail neither shortens
  // nor repeats them.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_out", Body("18:00:00", 5)},
                                         FactorialCall{"clock_in", Body("18:00:00", 5)},
                                         FactorialCall{"clock_out", Body("18:00:00", 5)}));
  EXPECT_THAT(world.Mailbox(), IsEmpty());
  const auto refused = world.Refused();
  ASSERT_EQ(refused.size(), 1u);
  // Just the start is compared, up to the name of the failing mail call; what follows it is left
  // open.
  EXPECT_THAT(refused[0].result,
              ::testing::StartsWith("time=" + At("18:00:00") +
                                    " / id=5 / workcode=2 / ERROR POST-> apiNorvaneKeepAlive.send_email:"));
  // The line about a sent mail must not appear when the relay turned the mail down.
  EXPECT_THAT(world.LogLines("on \"Forced Attendance\""), IsEmpty());
  // The failed mail turns the punch from delivered into an error.
  EXPECT_THAT(world.LogLines(Summary(0, 1)), ::testing::SizeIs(1));
}

// With repair on, a refused break is given up after one call and still counts as delivered. The
// mail switch decides whether anybody hears of it, so each setting gets its own world.
TEST(DeliveryTest, RefusedBreakIsDroppedSilentlyOrMailedAsInvalid) {
  {
    PunchWorld world;
    world.Set("REC_autodefine_in_out", "dword", "1");
    world.terminal(1).Punch(At("10:00:00"), "6", "3");  // break start while clocked out

    ASSERT_EQ(world.RunPunch().exitCode, 0);

    // One call alone: a break that cannot start is not repaired by opening a shift first.
    EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{
                                   "break_start", Body("10:00:00", 6, ",\"time_settings_break_configuration_id\":7")}));
    // A logged request body for employee 6 would contain this text, so the dropped break leaves no
    // trace of its request in the log.
    EXPECT_THAT(world.LogLines("id\":6"), IsEmpty());
    EXPECT_THAT(world.LogLines("INVALID"), IsEmpty());
    EXPECT_THAT(world.LogLines("ERROR"), IsEmpty());
    // The drop counts as delivered, so this summary alone does not prove that Factorial accepted a
    // punch.
    EXPECT_THAT(world.LogLines(Summary(1, 0)), ::testing::SizeIs(1));
    EXPECT_THAT(world.Refused(), IsEmpty());
    EXPECT_THAT(world.Mailbox(), IsEmpty());
  }
  {
    PunchWorld world;
    world.Set("REC_autodefine_in_out", "dword", "1");
    world.Set("CB_send_email_on_invalid_break", "dword", "1");
    // Two addresses in one setting; they reach the relay unsplit, in a single mail.
    world.Set("E_send_email_on_invalid_break", "sz", "hr@example.com;boss@example.com");
    world.terminal(1).Punch(At("10:30:00"), "6", "4", "Marta");  // break end without a break

    ASSERT_EQ(world.RunPunch().exitCode, 0);

    EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"break_end", Body("10:30:00", 6)}));
    const Json mails = world.Mailbox();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["to"], "hr@example.com;boss@example.com");
    EXPECT_EQ(mails[0]["subject"], "Biostar 2 to Factorial - Invalid 'break_end'");
    EXPECT_EQ(mails[0]["body"],
              "<p><b><u>Invalid break_end</u></b><br>User: Marta (Id.6)<br>break_end at " + T("10:30:00") + "</p>");
    // With the mail switched on, the dropped break is also logged, without the word ERROR and
    // without a refused punch.
    EXPECT_THAT(world.LogLines("INVALID"), ElementsAre("[User Id. 6] - INVALID \"break_end\" at " + T("10:30:00")));
    EXPECT_THAT(world.LogLines("on \"Invalid Break\""),
                ElementsAre(" + Send Email to \"hr@example.com;boss@example.com\" on \"Invalid Break\""));
    EXPECT_THAT(world.LogLines(Summary(1, 0)), ::testing::SizeIs(1));
  }
}

// A toggle gets no repair even with the switch on: one call, then a refusal. The report differs
// from the one with the switch off, INVALID here against UNABLE_TO_CLOCK there.
TEST(DeliveryTest, RefusedToggleIsRecordedAsInvalid) {
  PunchWorld world;
  world.Set("REC_autodefine_in_out", "dword", "1");
  world.SetEmployeeState(7, "on_break");
  world.terminal(1).Punch(At("12:00:00"), "7", "0", "Jordi");

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"toggle_clock", Body("12:00:00", 7)}));
  const std::string message = "Error: TNAKey \"io\" at " + T("12:00:00") + ", INVALID";
  EXPECT_THAT(world.LogLines("ERROR apiFACTORIAL"), ElementsAre("ERROR apiFACTORIAL: " + message));
  const auto refused = world.Refused();
  ASSERT_EQ(refused.size(), 1u);
  // The refused punch keeps its original fields beside the report, including the terminal it came
  // from.
  EXPECT_EQ(refused[0].id, "7");
  EXPECT_EQ(refused[0].name, "Jordi");
  EXPECT_EQ(refused[0].workcode, "0");
  EXPECT_EQ(refused[0].time, At("12:00:00"));
  EXPECT_EQ(refused[0].device, "1");
  EXPECT_EQ(refused[0].result, "time=" + At("12:00:00") + " / id=7 / workcode=0 / " + message);
  EXPECT_THAT(world.LogLines(Summary(0, 1)), ::testing::SizeIs(1));
}

// Employee and configuration ids go into the request as bare numbers, so they are checked before
// anything is sent. A bad value refuses its own punch and the drain goes on to the next.
TEST(DeliveryTest, ValuesThatAreNotWholeNumbersNeverReachFactorial) {
  PunchWorld world;
  // Maps work code 8 on terminal 1 to a break start for this test.
  world.Set("1_tnakey_8_url", "sz", "start");
  // It begins with a valid number, and pasted unchecked into the JSON body it would add a field x
  // with value 1.
  world.Set("1_tnakey_8_id", "sz", "7,\"x\":1");
  // A lenient conversion would read 12a as 12 and credit the punch to another employee.
  world.terminal(1).Punch(At("08:00:00"), "12a", "1");
  world.terminal(1).Punch(At("08:30:00"), "8", "8");
  world.terminal(1).Punch(At("09:00:00"), "8", "1");

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  // Of the three punches, the last alone is sent; the two refused before it do not hold it back.
  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("09:00:00", 8)}));
  const auto refused = world.Refused();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].result, "time=" + At("08:00:00") + " / id=12a / workcode=1 / [User Id. 12a] - " + T("08:00:00") +
                                   " - tnakey=in: employee id \"12a\" is not a whole number");
  EXPECT_EQ(refused[1].result, "time=" + At("08:30:00") + " / id=8 / workcode=8 / [User Id. 8] - " + T("08:30:00") +
                                   " - tnakey=start: break configuration id \"7,\"x\":1\" is not a whole number");
  EXPECT_THAT(world.LogLines(Summary(1, 2)), ::testing::SizeIs(1));
}

// Both terminals report employee 9 at 07:45:00 with the same work code, and the two records become
// one punch. The punch at 07:46:00 shows that the second terminal is read as well.
TEST(DeliveryTest, OnePunchReadFromTwoTerminalsIsDeliveredOnce) {
  PunchWorld world(2);
  world.terminal(1).Punch(At("07:45:00"), "9", "1");
  world.terminal(2).Punch(At("07:45:00"), "9", "1");
  world.terminal(2).Punch(At("07:46:00"), "10", "1");

  ASSERT_EQ(world.RunPunch().exitCode, 0);

  EXPECT_THAT(world.Calls(), ElementsAre(FactorialCall{"clock_in", Body("07:45:00", 9)},
                                         FactorialCall{"clock_in", Body("07:46:00", 10)}));
  // Three records give 2 and 0: the duplicate counts neither as delivered nor as an error.
  EXPECT_THAT(world.LogLines(Summary(2, 0)), ::testing::SizeIs(1));
  EXPECT_THAT(world.Queued(), IsEmpty());
}

}  // namespace
}  // namespace qta::test

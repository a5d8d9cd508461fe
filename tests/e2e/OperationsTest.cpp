// The administrator's commands against a real punch world: status, refused list and refused requeue read and
// change the store the service runs on, and the next run of the service delivers what was requeued.

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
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

// The calls of one action with one body.
size_t CallsOf(PunchWorld& world, const FactorialCall& wanted) {
  size_t count = 0;
  for (const FactorialCall& call : world.Calls()) count += call == wanted ? 1 : 0;
  return count;
}

void Sql(const std::string& path, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(OperationsTest, StatusBeforeTheFirstRunSaysThereIsNoStoreYet) {
  PunchWorld world;
  const Json status = world.AdminJson({"status", "--json"});
  EXPECT_EQ(status["service"]["name"], "QTA_TALVORA_Service");
  EXPECT_EQ(status["service"]["installed"], true);
  EXPECT_EQ(status["service"]["state"], "STOPPED");
  EXPECT_EQ(status["database"]["path"], world.DatabasePath());
  EXPECT_EQ(status["database"]["exists"], false);
  EXPECT_EQ(
      status["punches"],
      Json::parse(R"({"queued":0,"oldest_queued":null,"refused":0,"oldest_refused":null,"in_flight":0,"dismissed":0,)"
                  R"("unknown_outcome":0,"oldest_unknown_outcome":null,"oldest_dismissed":null})"));
  ASSERT_THAT(status["tasks"], SizeIs(2));
  EXPECT_EQ(status["tasks"][1]["name"], "refresh-punch");
  EXPECT_EQ(status["tasks"][1]["last_run"], nullptr);
  ASSERT_THAT(status["terminals"], SizeIs(1));
  EXPECT_EQ(status["terminals"][0]["start_time"], nullptr);
  EXPECT_EQ(status["logs"]["log"], world.box().LogPath());
  EXPECT_THAT(status["problems"], IsEmpty());

  const ProcessResult text = world.Admin({"status"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Service QTA_TALVORA_Service: STOPPED\n"));
  EXPECT_THAT(text.out, HasSubstr("Database: " + world.DatabasePath() + " (does not exist yet"));
  EXPECT_THAT(text.out, HasSubstr("Queued punches: 0\nRefused punches: 0\n"));
  // Reading the status creates nothing.
  EXPECT_FALSE(std::filesystem::exists(world.DatabasePath()));
  EXPECT_THAT(world.Admin({"refused", "list"}).out, "No refused punches.\n");
}

TEST(OperationsTest, ARequeuedPunchIsDeliveredByTheNextRunExactlyOnce) {
  PunchWorld world;
  world.Set("1_tnakey_7_url", "sz", "clock_in");             // a typo: no punch kind
  world.terminal(1).Punch(At("07:00:00"), "1", "1");         // clock in: delivered
  world.terminal(1).Punch(At("08:00:00"), "2", "2");         // clock out while clocked out: refused
  world.terminal(1).Punch(At("09:00:00"), "3", "7", "Eva");  // the misspelt work code: refused, nothing sent
  ASSERT_EQ(world.RunPunch().exitCode, 1);                   // a run with refusals is no good run
  const FactorialCall clockOut{"clock_out", Body("08:00:00", 2)};
  EXPECT_EQ(CallsOf(world, clockOut), 1u);

  Json refused = world.AdminJson({"refused", "list", "--json"});
  ASSERT_THAT(refused, SizeIs(2));
  EXPECT_EQ(refused[0]["user_id"], "2");
  EXPECT_EQ(refused[0]["time"], At("08:00:00"));
  EXPECT_EQ(refused[0]["terminal"], "1");
  EXPECT_THAT(refused[0]["report"].get<std::string>(), HasSubstr("tnakey=out: UNABLE_TO_CLOCK"));
  EXPECT_EQ(refused[1]["name"], "Eva");
  EXPECT_EQ(refused[1]["workcode"], "7");
  EXPECT_THAT(refused[1]["report"].get<std::string>(),
              HasSubstr("tnakey=clock_in: \"clock_in\" is not a punch kind (io, in, out, start, end)"));
  const long long clockOutId = refused[0]["id"].get<long long>();

  // --since takes a local date or date-time; the command line says what else is wrong.
  EXPECT_THAT(world.AdminJson({"refused", "list", "--since", Yesterday() + "T08:30", "--json"}), SizeIs(1));
  EXPECT_THAT(world.AdminJson({"refused", "list", "--since=" + Yesterday(), "--json"}), SizeIs(2));
  const ProcessResult text = world.Admin({"refused", "list", "--since", Yesterday() + " 08:30:00"});
  EXPECT_EQ(text.out, std::to_string(refused[1]["id"].get<long long>()) + "  " + At("09:00:00") +
                          " terminal 1 user 3 (Eva) workcode 7: " + refused[1]["report"].get<std::string>() + "\n");
  for (const std::string bad : {"2026-13-01", "yesterday"}) {
    const ProcessResult wrong = world.Admin({"refused", "list", "--since", bad});
    EXPECT_EQ(wrong.exitCode, 2) << bad;
    EXPECT_THAT(wrong.err, HasSubstr("\"" + bad + "\" is not a local date (2026-12-19) or date-time")) << bad;
  }

  Json status = world.AdminJson({"status", "--json"});
  EXPECT_EQ(status["database"]["exists"], true);
  EXPECT_EQ(status["punches"]["queued"], 0);
  EXPECT_EQ(status["punches"]["refused"], 2);
  EXPECT_EQ(status["punches"]["oldest_refused"], At("08:00:00"));
  EXPECT_NE(status["tasks"][1]["last_run"], nullptr);
  EXPECT_NE(status["tasks"][1]["next_run"], nullptr);
  EXPECT_EQ(status["terminals"][0]["start_time"], world.box().Get("QTA_TALVORA_CONF", "1_ultim_llegit"));
  EXPECT_EQ(status["terminals"][0]["start_time_stored_by_service"], true);

  // Employee 2 is clocked in now: the refused clock-out can go.
  world.SetEmployeeState(2, "clocked_in");
  const ProcessResult requeue = world.Admin({"refused", "requeue", "--id", std::to_string(clockOutId)});
  EXPECT_EQ(requeue.exitCode, 0) << requeue.err;
  EXPECT_THAT(requeue.out, HasSubstr(std::to_string(clockOutId) + "  " + At("08:00:00") +
                                     " terminal 1 user 2 (Worker) workcode 2: requeued\n"));
  EXPECT_THAT(world.LogLines("Refused punch " + std::to_string(clockOutId) + " requeued: time=" + At("08:00:00") +
                             " / id=2 / workcode=2 / device=1"),
              SizeIs(1));
  status = world.AdminJson({"status", "--json"});
  EXPECT_EQ(status["punches"]["queued"], 1);
  EXPECT_EQ(status["punches"]["oldest_queued"], At("08:00:00"));
  EXPECT_EQ(status["punches"]["refused"], 1);
  const ProcessResult statusText = world.Admin({"status"});
  EXPECT_THAT(statusText.out,
              HasSubstr("Queued punches: 1, oldest " + At("08:00:00") + "\nRefused punches: 1, oldest " +
                        At("09:00:00") + " (QTA_TALVORA refused list)\n"));
  EXPECT_THAT(statusText.out,
              HasSubstr("Terminal 1 127.0.0.1:" + std::to_string(world.terminal(1).port()) + ": next read from "));

  // The same id again moves nothing.
  const ProcessResult again = world.Admin({"refused", "requeue", "--id", std::to_string(clockOutId)});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.err, HasSubstr("no refused punch has id " + std::to_string(clockOutId)));
  EXPECT_THAT(world.Queued(), SizeIs(1));

  // Two runs: the requeued punch reaches Factorial once, and the terminal's copy (read again by the overlap of
  // every read) is never queued a second time.
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_EQ(CallsOf(world, clockOut), 2u);  // the refused call and the delivered one
  EXPECT_THAT(world.Queued(), IsEmpty());
  ASSERT_THAT(world.Refused(), SizeIs(1));
  EXPECT_EQ(world.Refused()[0].id, "3");
}

TEST(OperationsTest, RequeueOfAPunchThatIsQueuedAlreadyQueuesItOnce) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "2", "2");  // clock out while clocked out: refused
  world.terminal(1).Punch(At("08:05:00"), "4", "2");
  ASSERT_EQ(world.RunPunch().exitCode, 1);
  ASSERT_THAT(world.Refused(), SizeIs(2));
  // A copy of the first in the queue, as a store from before the memory of collected punches may hold.
  Sql(world.DatabasePath(),
      "insert into fitxatges (id,name,workcode,time,device) values ('2','Worker','2','" + At("08:00:00") + "','1');");

  const ProcessResult requeue = world.Admin({"refused", "requeue", "--all"});
  EXPECT_EQ(requeue.exitCode, 0) << requeue.err;
  EXPECT_THAT(requeue.out, HasSubstr("user 2 (Worker) workcode 2: already queued, not queued twice\n"));
  EXPECT_THAT(requeue.out, HasSubstr("user 4 (Worker) workcode 2: requeued\n"));
  EXPECT_THAT(world.LogLines("already queued, not queued twice"), SizeIs(1));
  EXPECT_THAT(world.Queued(), SizeIs(2));
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_EQ(world.Admin({"refused", "requeue", "--all"}).out, "No refused punch to requeue.\n");

  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"refused", "requeue"},
                                             {"refused", "requeue", "--all", "--id", "1"},
                                             {"refused", "requeue", "--id", "x"},
                                             {"refused", "forget"},
                                             {"status", "--yaml"}}) {
    const ProcessResult bad = world.Admin(wrong);
    EXPECT_EQ(bad.exitCode, 2) << wrong.back();
    EXPECT_THAT(bad.err, HasSubstr("QTA_TALVORA --help")) << wrong.back();
  }

  world.SetEmployeeState(2, "clocked_in");
  world.SetEmployeeState(4, "clocked_in");
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  EXPECT_EQ(CallsOf(world, FactorialCall{"clock_out", Body("08:00:00", 2)}), 2u);  // refused once, then sent once
  EXPECT_EQ(CallsOf(world, FactorialCall{"clock_out", Body("08:05:00", 4)}), 2u);
  EXPECT_THAT(world.Queued(), IsEmpty());
  EXPECT_THAT(world.Refused(), IsEmpty());
}

TEST(OperationsTest, APunchLeftInACallIsShownAndThenRefusedAsOfUnknownOutcome) {
  PunchWorld world;
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  // What a service of the version that kept its claim in a table of its own left when it was killed during its
  // call to Factorial.
  Sql(world.DatabasePath(),
      "create table fitxatges_en_curs (id TEXT NOT NULL,name TEXT NOT NULL,workcode TEXT NOT NULL,time TEXT NOT "
      "NULL,device TEXT NOT NULL); insert into fitxatges_en_curs (id,name,workcode,time,device) values "
      "('2','Worker','1','" +
          At("08:00:00") + "','1');");
  EXPECT_EQ(world.AdminJson({"status", "--json"})["punches"]["in_flight"], 1);
  EXPECT_THAT(world.Admin({"status"}).out, HasSubstr("In a call to Factorial: 1 ("));

  ASSERT_EQ(world.RunPunch().exitCode, 0);
  const Json status = world.AdminJson({"status", "--json"});
  EXPECT_EQ(status["punches"]["in_flight"], 0);
  EXPECT_EQ(status["punches"]["refused"], 1);
  const Json refused = world.AdminJson({"refused", "list", "--json"});
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_THAT(refused[0]["report"].get<std::string>(), HasSubstr(std::string(TdmDDBB::UnknownOutcomeReport)));
}

// A name a terminal sent in another code page reaches the lists with its byte replaced, the list whole.
TEST(OperationsTest, ANameThatIsNotUtf8IsListedWithItsByteReplaced) {
  PunchWorld world;
  ASSERT_EQ(world.RunPunch().exitCode, 0);
  Sql(world.DatabasePath(),
      "insert into fitxatges_error (id,name,workcode,time,device,result) values ('2',cast(x'4a6f73e9' as "
      "text),'1','" +
          At("08:00:00") + "','1','refused');");
  const Json refused = world.AdminJson({"refused", "list", "--json"});
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_EQ(refused[0]["name"], "Jos\xEF\xBF\xBD");
  EXPECT_EQ(world.Admin({"status", "--json"}).exitCode, 0);
}

TEST(OperationsTest, StatusAndRequeueWorkWhileTheServiceRuns) {
  PunchWorld world;
  world.terminal(1).Punch(At("08:00:00"), "2", "2");  // clock out while clocked out: refused
  ASSERT_EQ(world.RunPunch().exitCode, 1);
  ASSERT_THAT(world.Refused(), SizeIs(1));
  const std::string name(ServiceSandbox::ServiceName);
  ASSERT_EQ(world.box().Sc({"start", name}).exitCode, 0);
  ASSERT_TRUE(WaitFor([&] { return world.AdminJson({"status", "--json"})["service"]["state"] == "RUNNING"; }));

  const Json status = world.AdminJson({"status", "--json"});
  EXPECT_GT(status["service"]["pid"].get<int>(), 0);
  EXPECT_EQ(status["punches"]["refused"], 1);
  {
    // A write of the service in progress: the requeue waits for it instead of failing.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(world.DatabasePath().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    ChildProcess requeue({world.box().program(), "refused", "requeue", "--since", Yesterday()});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    EXPECT_EQ(requeue.Wait(), 0);
  }
  EXPECT_THAT(world.Queued(), SizeIs(1));
  EXPECT_THAT(world.Refused(), IsEmpty());
  EXPECT_THAT(world.Admin({"status"}).out, HasSubstr("Service QTA_TALVORA_Service: RUNNING (pid "));
  EXPECT_EQ(world.box().Sc({"stop", name}).exitCode, 0);
}

}  // namespace
}  // namespace qta::test

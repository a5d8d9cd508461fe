// The users run end to end: `QTA_TALVORA run refresh-users` against factorial-sim and faceid-sim terminals,
// checked through what the terminals hold (their state files), what they were sent (their command logs), what
// Factorial was asked, the user cache in DDBB.db and the service's log.

#include <arpa/inet.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "service/DDBB.h"
#include "tests/support/ServiceSandbox.h"
#include "tests/support/TestSupport.h"

namespace qta::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kConf = ServiceSandbox::SettingsFolder;
constexpr std::string_view kEmployeesPath = "/api/2026-07-01/resources/employees/employees";
constexpr std::string_view kApiKey = "users-e2e-key";

Json Employee(int id, Json name, Json companyIdentifier = nullptr, Json location = 1, Json terminatedOn = nullptr) {
  return Json{{"id", id},
              {"full_name", std::move(name)},
              {"company_identifier", std::move(companyIdentifier)},
              {"location_id", std::move(location)},
              {"terminated_on", std::move(terminatedOn)}};
}

Json TerminalUser(const std::string& id, const std::string& name, std::vector<std::string> faces = {"FACE-A"}) {
  return Json{{"id", id},           {"name", name},         {"card_num", "123"},
              {"password", "9999"}, {"check_type", "face"}, {"authority", "0X11"},
              {"face_data", faces}};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A terminal on the wire protocol whose answers a test chooses, for the refusals faceid-sim never gives.
// Texts stay ASCII, which GBK carries unchanged.
class FakeTerminal {
 public:
  explicit FakeTerminal(std::function<std::string(const std::string&)> answer)
      : answer_(std::move(answer)), thread_([this] { Serve(); }) {}
  ~FakeTerminal() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  bool Readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  bool ReadExact(int fd, char* data, size_t size) {
    while (size > 0) {
      if (!Readable(fd)) return false;
      ssize_t n = recv(fd, data, size, 0);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  void Serve() {
    while (Readable(listener_.fd())) {
      int fd = accept(listener_.fd(), nullptr, nullptr);
      if (fd < 0) continue;
      for (uint32_t length = 0; ReadExact(fd, reinterpret_cast<char*>(&length), 4);) {
        std::string command(ntohl(length), '\0');
        if (!ReadExact(fd, command.data(), command.size())) break;
        {
          std::lock_guard lock(mutex_);
          commands_.push_back(command);
        }
        const std::string reply = answer_(command);
        const uint32_t replyLength = htonl(static_cast<uint32_t>(reply.size()));
        const std::string frame = std::string(reinterpret_cast<const char*>(&replyLength), 4) + reply;
        if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
      }
      close(fd);
    }
  }

  std::function<std::string(const std::string&)> answer_;
  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;  // last: serves the members above
};

struct CacheRow {
  std::string company_identifier, full_name, check_type, card_num, password, face_data;
};

class UsersSync : public ::testing::Test {
 protected:
  struct Terminal {
    std::string stateFile, logFile;
    std::unique_ptr<Simulator> sim;
  };

  void SetUp() override {
    box_.SetSchedules();
    box_.Import({Line(keys::EndpointEmployees, "sz", std::string(kEmployeesPath)),
                 Line(keys::IdentityTypeForNewUser, "dword", "0"), Line(keys::HanvonId, "sz", "id")});
    box_.Set(kConf, keys::AccountApiKey(1), "secret", kApiKey);
  }

  static std::string Line(std::string_view name, std::string_view type, std::string_view value) {
    return std::string(kConf) + "\t" + std::string(name) + "\t" + std::string(type) + "\t" + std::string(value);
  }
  void Set(std::string_view name, std::string_view type, std::string_view value) { box_.Set(kConf, name, type, value); }

  // (Re)starts factorial-sim serving these employees and points account 1 at it.
  void StartFactorial(const Json& employees) {
    const std::string file = box_.env().dir().file("employees-" + std::to_string(++factorialStarts_) + ".json");
    WriteFile(file, employees.dump());
    factorial_.reset();
    factorial_ = std::make_unique<Simulator>(
        "factorial-sim", std::vector<std::string>{"--api-key", std::string(kApiKey), "--employees-file", file});
    Set(keys::AccountUrl(1), "sz", factorial_->url());
  }
  void StartFactorialGenerated(int count) {
    factorial_ = std::make_unique<Simulator>(
        "factorial-sim",
        std::vector<std::string>{"--api-key", std::string(kApiKey), "--employees", std::to_string(count)});
    Set(keys::AccountUrl(1), "sz", factorial_->url());
  }

  // Adds terminal n = count + 1 holding these users.
  void AddTerminal(const std::string& type, const Json& users = Json::array(),
                   const std::vector<std::string>& extraArgs = {}) {
    const int n = static_cast<int>(terminals_.size()) + 1;
    const std::string stem = box_.env().dir().file("terminal-" + std::to_string(++terminalStarts_));
    Terminal t;
    t.stateFile = stem + ".json";
    t.logFile = stem + ".log";
    WriteFile(t.stateFile, Json{{"users", users}}.dump());
    std::vector<std::string> args{"--state", t.stateFile, "--log", t.logFile};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    t.sim = std::make_unique<Simulator>("faceid-sim", args);
    Set(keys::TerminalIp(n), "sz", "127.0.0.1");
    Set(keys::TerminalPort(n), "sz", std::to_string(t.sim->port()));
    Set(keys::TerminalType(n), "sz", type);
    terminals_.push_back(std::move(t));
  }

  // One users run; a run that ended in error, or in which an employee failed, exits 1 naming the first failure.
  void RunUsers(int expectedExit = 0, const std::string& reason = "") {
    ProcessResult run = box_.Run("refresh-users");
    ASSERT_EQ(run.exitCode, expectedExit) << run.out << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
  }

  // The users terminal n holds, by id.
  std::map<std::string, Json> Users(int n) {
    Json state = Json::parse(ReadFile(terminals_.at(n - 1).stateFile), nullptr, false);
    std::map<std::string, Json> users;
    if (state.is_object() && state.contains("users"))
      for (const Json& u : state["users"]) users[u["id"].get<std::string>()] = u;
    return users;
  }

  // The commands terminal n received since the last Forget(), one a line.
  std::vector<std::string> Commands(int n) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(terminals_.at(n - 1).logFile));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const size_t seen = std::min(forgotten_[n], lines.size());
    return std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end());
  }
  size_t CommandsNamed(int n, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& c : Commands(n)) count += c.rfind(prefix, 0) == 0;
    return count;
  }
  // Starts the terminals' command counts and Factorial's request log afresh.
  void Forget() {
    for (int n = 1; n <= static_cast<int>(terminals_.size()); ++n) forgotten_[n] += Commands(n).size();
    httplib::Client(factorial_->url()).Delete("/__sim/requests");
  }

  // The page numbers of the employee reads Factorial got, in order.
  std::vector<std::string> PagesAsked() {
    auto res = httplib::Client(factorial_->url()).Get("/__sim/requests");
    EXPECT_TRUE(res && res->status == 200);
    std::vector<std::string> pages;
    if (!res) return pages;
    for (const Json& r : Json::parse(res->body)) {
      if (r["path"] != kEmployeesPath) continue;
      const std::string query = r["query"];
      EXPECT_EQ(query.rfind("limit=100&page=", 0), 0u) << query;
      pages.push_back(query.substr(query.find("page=") + 5));
    }
    return pages;
  }

  void FailNextPage(int status, const std::string& body) {
    Json fail{{"count", 1}, {"status", status}, {"body", body}, {"path", std::string(kEmployeesPath)}};
    auto res = httplib::Client(factorial_->url()).Post("/__sim/fail", fail.dump(), "application/json");
    ASSERT_TRUE(res && res->status == 204);
  }

  std::map<std::string, CacheRow> Cache() {
    std::map<std::string, CacheRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((box_.folder() + "DDBB.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      ADD_FAILURE() << "DDBB.db cannot be opened";
      return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "select user_id,company_identifier,full_name,check_type,card_num,password,face_data "
                       "from hanvon_users",
                       -1, &stmt, nullptr);
    auto text = [&](int i) {
      const unsigned char* t = sqlite3_column_text(stmt, i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
      rows[text(0)] = CacheRow{text(1), text(2), text(3), text(4), text(5), text(6)};
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }

  // Pre-seeds the cache as an earlier run would have left it, through the store itself.
  void SeedCache(const std::string& userId, const std::string& companyIdentifier, const std::string& name) {
    TdmDDBB store;
    store.connectar(box_.folder() + "DDBB.db");
    bool written = false;
    ASSERT_TRUE(store.Insert_or_Update_Hanvon_User(userId, companyIdentifier, name, "face", "123", "9999",
                                                   " face_data=\"FACE-A\"", written));
  }

  std::string Info() { return box_.Get(kConf, keys::InfoFactorialUsers); }

  // A command sent to terminal n the way an enrolment on the site changes it.
  void SendTo(int n, const std::string& command) {
    TFaceID client;
    client.Start("127.0.0.1", std::to_string(terminals_.at(n - 1).sim->port()));
    client.Execute(command);
    client.Stop();
  }

  // Runs statements on DDBB.db as another program would.
  void OnStore(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((box_.folder() + "DDBB.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  ServiceSandbox box_;
  std::unique_ptr<Simulator> factorial_;
  std::vector<Terminal> terminals_;
  std::map<int, size_t> forgotten_;
  int factorialStarts_ = 0;
  int terminalStarts_ = 0;
};

TEST_F(UsersSync, TwoTerminalsWalkEveryPageAndCountTheActiveEmployeesOnce) {
  StartFactorialGenerated(150);
  AddTerminal("F710-Alg-26");
  AddTerminal("F810-Alg-31");

  RunUsers();
  EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"1", "2", "1", "2"}));
  EXPECT_EQ(Info(), "150");
  const std::string log = box_.Log();
  EXPECT_NE(log.find("START refresh-users: (1)"), std::string::npos) << log;
  EXPECT_NE(log.find("END refresh-users: (1)"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "SetDeviceInfo()-> DateTime -> 127.0.0.1:"), 2u);
  // The master creates and caches every employee; the slave creates each from the cache.
  EXPECT_EQ(Count(log, "dd.bb.--> Insert Employee -> id_user="), 150u);
  EXPECT_EQ(Count(log, "127.0.0.1--> Insert Employee -> id_user="), 150u);
  EXPECT_EQ(Count(log, "127.0.0.1--> Insert Employee (from ddbb) -> id_user="), 150u);
  EXPECT_NE(log.find("127.0.0.1--> Insert Employee -> id_user=1  company_identifier=1  name=Ana Garc"),
            std::string::npos);
  EXPECT_EQ(Count(log, "Start User Read"), 4u);

  auto master = Users(1), slave = Users(2);
  ASSERT_EQ(master.size(), 150u);
  ASSERT_EQ(slave.size(), 150u);
  EXPECT_EQ(Cache().size(), 150u);
  // The slave holds what the master was given: its faces came from the cache.
  for (const char* id : {"1", "7", "150"}) {
    EXPECT_EQ(slave[id]["face_data"], master[id]["face_data"]) << id;
    EXPECT_EQ(slave[id]["face_data"].size(), 18u) << id;
  }
  EXPECT_EQ(master["1"]["name"], "Ana Garcia");  // in ASCII, as the terminals take names

  // A second run finds everything in step: every employee is read back, nothing is written.
  Forget();
  RunUsers();
  EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"1", "2", "1", "2"}));
  for (int n : {1, 2}) {
    EXPECT_EQ(CommandsNamed(n, "SetEmployee("), 0u) << n;
    EXPECT_EQ(CommandsNamed(n, "GetEmployee("), 150u) << n;
    EXPECT_EQ(CommandsNamed(n, "GetEmployeeID()"), 1u) << n;
    EXPECT_EQ(CommandsNamed(n, "SetDeviceInfo("), 1u) << n;
  }
  EXPECT_EQ(Info(), "150");
}

// Employees 1 (active), 2 (last day yesterday) and 3 (last day today); terminal 1 holds all three, terminal 2
// only employee 1; the cache holds employee 2 from an earlier run.
class TerminatedEmployees : public UsersSync {
 protected:
  void SetUp() override {
    UsersSync::SetUp();
    StartFactorial(Json::array({Employee(1, "Ana"), Employee(2, "Bob", nullptr, 1, LocalTimeText("%Y-%m-%d", -86400)),
                                Employee(3, "Cy", nullptr, 1, LocalTimeText("%Y-%m-%d"))}));
    AddTerminal("F710-Alg-26",
                Json::array({TerminalUser("1", "Ana"), TerminalUser("2", "Bob"), TerminalUser("3", "Cy")}));
    AddTerminal("F710-Alg-26", Json::array({TerminalUser("1", "Ana")}));
    SeedCache("2", "", "Bob");
  }
};

TEST_F(TerminatedEmployees, LeaveTheTerminalsAndTheCacheOnceTheirLastDayHasPassed) {
  RunUsers();
  auto master = Users(1), slave = Users(2);
  EXPECT_EQ(master.count("2"), 0u);
  EXPECT_EQ(Cache().count("2"), 0u);
  EXPECT_EQ(CommandsNamed(1, "DeleteEmployee(id=\"2\")"), 1u);
  EXPECT_EQ(Count(box_.Log(), "Delete Employee -> Return(result=\"success\""), 1u) << box_.Log();
  // Absent from terminal 2: nothing is sent for it there.
  EXPECT_EQ(CommandsNamed(2, "DeleteEmployee("), 0u);
  EXPECT_EQ(slave.count("2"), 0u);
  // The last day itself is a working day.
  EXPECT_EQ(master.count("3"), 1u);
  EXPECT_EQ(slave.count("3"), 1u);
  EXPECT_EQ(Info(), "2");
}

TEST_F(TerminatedEmployees, StayLikeActiveOnesWhenTheDeleteOptionIsOff) {
  Set(keys::DeleteUserIfTerminated, "dword", "0");
  RunUsers();
  EXPECT_EQ(CommandsNamed(1, "DeleteEmployee("), 0u);
  EXPECT_EQ(Users(1).count("2"), 1u);
  EXPECT_EQ(Users(2).count("2"), 1u);  // and created where it was missing
  EXPECT_EQ(Cache().count("2"), 1u);
  EXPECT_EQ(Info(), "3");
}

TEST_F(UsersSync, CompanyIdentifierModeNamesUsersByTheirIdentifierAndRefusesTheOnesWithout) {
  Set(keys::HanvonId, "sz", "company_identifier");
  Set(keys::LocationsNotSelected1, "sz", "4,9");
  Set(keys::ExcludedUserIds, "sz", "77");
  StartFactorial(Json::array({Employee(7, "Ana", "0042"), Employee(8, "Bob", nullptr), Employee(9, "Cy", "0050", 9),
                              Employee(10, "Dan", "77"), Employee(11, nullptr, 5, nullptr)}));
  AddTerminal("F810-Alg-26");

  // Employee 8 has no identifier: the run fails for it, every time.
  for (int run = 0; run < 2; ++run) RunUsers(1, "an employee failed: employee.id=8 has not \"company_identifier\".");
  auto users = Users(1);
  EXPECT_EQ(users.size(), 2u);
  ASSERT_EQ(users.count("42"), 1u);
  EXPECT_EQ(users["42"]["name"], "Ana");
  EXPECT_EQ(users.count("5"), 1u);  // a numeric identifier, no location and no name
  auto cache = Cache();
  ASSERT_EQ(cache.count("7"), 1u);  // the cache stays keyed by the Factorial id
  EXPECT_EQ(cache["7"].company_identifier, "42");

  const std::string log = box_.Log();
  EXPECT_EQ(Count(log, "ERR: employee.id=8 has not \"company_identifier\"."), 2u) << log;
  EXPECT_EQ(Count(log, "ERR: employee 9 is from location id \"9\" not used in this installation"), 2u) << log;
  EXPECT_EQ(Count(log, "ERR: "), 4u) << log;  // the excluded user id costs no line
  for (const std::string& c : Commands(1)) {
    EXPECT_EQ(c.find("id=\"50\""), std::string::npos) << c;
    EXPECT_EQ(c.find("id=\"77\""), std::string::npos) << c;
    EXPECT_EQ(c.find("id=\"8\""), std::string::npos) << c;
  }
  EXPECT_EQ(Info(), "2");
}

// Employee 5 is enrolled on the master (terminal 1) with its own faces, card and PIN; terminal 2 lacks it.
TEST_F(UsersSync, MasterEnrolmentReachesTheSlavesAndRenamesFollowFactorial) {
  StartFactorial(Json::array({Employee(5, "Ana")}));
  AddTerminal("F710-Alg-26", Json::array({TerminalUser("5", "Ana", {"FACE-ONE", "FACE-TWO"})}));
  AddTerminal("F910-Alg-31");

  RunUsers();
  auto slave = Users(2);
  ASSERT_EQ(slave.count("5"), 1u);
  EXPECT_EQ(slave["5"]["face_data"], Json::array({"FACE-ONE", "FACE-TWO"}));
  EXPECT_EQ(slave["5"]["card_num"], "123");
  EXPECT_EQ(slave["5"]["password"], "9999");
  std::string log = box_.Log();
  EXPECT_NE(log.find("127.0.0.1--> Insert Employee (from ddbb) -> id_user=5  company_identifier=  name=Ana  "
                     "check_type=face  card_num=123  face_data=face_data=\"FACE-ONE\""),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("9999"), std::string::npos) << "the PIN reached the log";

  // In step: neither terminal is written again.
  Forget();
  RunUsers();
  EXPECT_EQ(CommandsNamed(1, "SetEmployee("), 0u);
  EXPECT_EQ(CommandsNamed(2, "SetEmployee("), 0u);

  // Renamed in Factorial: the master is rewritten with its own faces, the cache row replaced, the slave renamed.
  StartFactorial(Json::array({Employee(5, "Ana Maria")}));
  Forget();
  RunUsers();
  EXPECT_EQ(CommandsNamed(1, "SetEmployee("), 1u);
  auto master = Users(1);
  EXPECT_EQ(master["5"]["name"], "Ana Maria");
  EXPECT_EQ(master["5"]["face_data"], Json::array({"FACE-ONE", "FACE-TWO"}));
  EXPECT_EQ(Cache()["5"].full_name, "Ana Maria");
  EXPECT_EQ(Users(2)["5"]["name"], "Ana Maria");
  log = box_.Log();
  EXPECT_EQ(Count(log, "127.0.0.1--> Update Employee (master) -> id_user=5  company_identifier=  name=Ana Maria"), 1u)
      << log;
  EXPECT_EQ(log.find("9999"), std::string::npos) << "the PIN reached the log";
}

// A template that changed by one character, at a slave or at the master, is sent again: the cache's digest tells
// it from the one cached. A store from before the digests gets them at its first run and passes the same way.
TEST_F(UsersSync, AChangedTemplateIsSentAgainWithOrWithoutTheStoresDigests) {
  StartFactorial(Json::array({Employee(5, "Ana")}));
  AddTerminal("F710-Alg-26", Json::array({TerminalUser("5", "Ana", {"FACE-ONE", "FACE-TWO"})}));
  AddTerminal("F710-Alg-26");
  RunUsers();
  const auto enrol = [&](int n, const std::string& second) {
    SendTo(n,
           "SetEmployee(id=\"5\" name=\"Ana\" card_num=\"123\" password=\"9999\" check_type=\"face\" "
           "face_data=\"FACE-ONE\" face_data=\"" +
               second + "\")");
  };
  const auto slavePass = [&] {
    Forget();
    RunUsers();
    EXPECT_EQ(CommandsNamed(1, "SetEmployee("), 0u);
    std::vector<std::string> commands;  // but the clock, which moves between runs
    for (const std::string& c : Commands(2))
      if (c.rfind("SetDeviceInfo(", 0) != 0) commands.push_back(c);
    return commands;
  };

  enrol(2, "FACE-TWX");
  const std::vector<std::string> withDigests = slavePass();
  EXPECT_EQ(CommandsNamed(2, "SetEmployee("), 1u);
  EXPECT_EQ(Users(2)["5"]["face_data"], Json::array({"FACE-ONE", "FACE-TWO"}));

  OnStore(
      "drop trigger hanvon_users_digest_insert; drop trigger hanvon_users_digest_update; drop trigger "
      "hanvon_users_digest_delete; drop table hanvon_users_digest;");
  enrol(2, "FACE-TWX");
  EXPECT_EQ(slavePass(), withDigests);
  EXPECT_EQ(Users(2)["5"]["face_data"], Json::array({"FACE-ONE", "FACE-TWO"}));
  TdmDDBB store;
  store.connectar(box_.folder() + "DDBB.db");
  EXPECT_EQ(store.CachedUserDigest("5"),
            UserDataDigest::Of("", "Ana", "face", "123", "9999", "face_data=\"FACE-ONE\" face_data=\"FACE-TWO\""));
  store.desconnectar();

  enrol(1, "FACE-TWY");
  slavePass();
  EXPECT_EQ(CommandsNamed(2, "SetEmployee("), 1u);
  EXPECT_EQ(Users(2)["5"]["face_data"], Json::array({"FACE-ONE", "FACE-TWY"}));
  EXPECT_EQ(Cache()["5"].face_data, "face_data=\"FACE-ONE\" face_data=\"FACE-TWY\"");

  slavePass();
  EXPECT_EQ(CommandsNamed(2, "SetEmployee("), 0u);
}

// The master holds only what a new user gets (the placeholder faces, no card, no PIN): that is no enrolment, so a
// face enrolled at a slave stays there, and the slave still follows a rename. A card at the master is one.
TEST_F(UsersSync, AFaceEnrolledAtASlaveIsNotReplacedByTheMastersPlaceholders) {
  auto bare = [](const std::string& id, const std::string& name, const Json& card) {
    Json user{{"id", id}, {"name", name}, {"check_type", "face"}, {"authority", "0X11"}};
    if (!card.is_null()) user["card_num"] = card;
    return user;
  };
  StartFactorial(Json::array({Employee(5, "Ana"), Employee(6, "Bo")}));
  AddTerminal("F710-Alg-26", Json::array({bare("5", "Ana", nullptr), bare("6", "Bo", "777")}));
  AddTerminal("F710-Alg-26", Json::array({TerminalUser("5", "Ana", {"SLAVE-FACE"}), TerminalUser("6", "Bo")}));
  const std::string kept =
      "--> Update Employee (slave) -> id_user=5: the master terminal holds no enrolment (no face, card or PIN of "
      "its own); this terminal's is kept";

  RunUsers();
  auto slave = Users(2);
  EXPECT_EQ(slave["5"]["face_data"], Json::array({"SLAVE-FACE"}));
  EXPECT_EQ(slave["5"]["card_num"], "123");
  EXPECT_EQ(slave["6"]["card_num"], "777");
  EXPECT_EQ(Count(box_.Log(), kept), 1u) << box_.Log();
  EXPECT_EQ(Count(box_.Log(), "id_user=6: the master terminal holds no enrolment"), 0u);

  StartFactorial(Json::array({Employee(5, "Ana Maria"), Employee(6, "Bo")}));
  RunUsers();
  slave = Users(2);
  EXPECT_EQ(slave["5"]["name"], "Ana Maria");
  EXPECT_EQ(slave["5"]["face_data"], Json::array({"SLAVE-FACE"}));
  EXPECT_EQ(Count(box_.Log(), kept), 2u);
}

TEST_F(UsersSync, NewEmployeeAlreadyCachedIsCreatedWithTheCachedFaces) {
  StartFactorial(Json::array({Employee(6, "Eva")}));
  SeedCache("6", "", "Eva");
  AddTerminal("F710-Alg-26");

  RunUsers();
  auto users = Users(1);
  ASSERT_EQ(users.count("6"), 1u);
  EXPECT_EQ(users["6"]["face_data"], Json::array({"FACE-A"}));
  ASSERT_EQ(CommandsNamed(1, "SetEmployee("), 2u);  // created with placeholders, then written from the cache
  EXPECT_NE(box_.Log().find("127.0.0.1--> Insert Employee (from ddbb) -> id_user=6"), std::string::npos);
}

TEST_F(UsersSync, WithoutAnIdentityTypeEveryActiveEmployeeFailsAndTheRunGoesOn) {
  ProcessResult del =
      RunProcess({BinPath("qta-reg"), "del", std::string(kConf), std::string(keys::IdentityTypeForNewUser)});
  ASSERT_EQ(del.exitCode, 0) << del.err;
  StartFactorial(Json::array({Employee(1, "Ana"), Employee(2, "Bob")}));
  AddTerminal("F710-Alg-26", Json::array({TerminalUser("2", "Bob")}));

  RunUsers(1, "an employee failed: \"CBX_identity_type_for_new_user\" integer don't exists.");
  const std::string log = box_.Log();
  EXPECT_EQ(Count(log, "ERR: \"CBX_identity_type_for_new_user\" integer don't exists."), 2u) << log;
  EXPECT_NE(log.find("END refresh-users: (1)"), std::string::npos) << log;
  EXPECT_EQ(Users(1).size(), 1u);
  EXPECT_EQ(CommandsNamed(1, "SetEmployee("), 0u);
  EXPECT_EQ(Info(), "2");
}

// A terminal that refuses a read: nothing is written over what it or the cache holds.
TEST_F(UsersSync, ARefusedUserListEndsTheRunAndARefusedUserReadCostsOneLine) {
  StartFactorial(Json::array({Employee(2, "Bob")}));
  SeedCache("2", "", "Bob");
  Set(keys::InfoFactorialUsers, "sz", "57");
  struct Case {
    const char* name;
    bool refuseList;
    std::string line;
    bool completes;
  } cases[] = {
      {"user list refused", true, "ERROR Hanvon-FaceID SetEmployee -> GetEmployeeID() refused by 127.0.0.1:", false},
      {"user read refused", false, "ERR: GetEmployee(id=\"2\") refused by 127.0.0.1:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refused = "Return(result=\"failed\" reason=\"busy\")";
    FakeTerminal terminal([&](const std::string& command) -> std::string {
      if (command == "GetEmployeeID()")
        return c.refuseList ? refused : "Return(result=\"success\" total=\"1\" id=\"2\")";
      if (command.rfind("GetEmployee(", 0) == 0)
        return refused;  // NOLINT(performance-no-automatic-move): a copy is meant
      return "Return(result=\"success\")";
    });
    Set(keys::TerminalIp(1), "sz", "127.0.0.1");
    Set(keys::TerminalPort(1), "sz", std::to_string(terminal.port()));
    Set(keys::TerminalType(1), "sz", "F710-Alg-26");
    const size_t before = box_.Log().size();

    // Both fail the run: one ends it, the other costs its employee.
    RunUsers(1, c.completes ? "an employee failed: GetEmployee(id=\"2\") refused by 127.0.0.1:" : "");
    const std::string log = box_.Log().substr(before);
    EXPECT_NE(log.find(c.line + std::to_string(terminal.port()) + " -> " + refused), std::string::npos) << log;
    EXPECT_EQ(log.find("END refresh-users") != std::string::npos, c.completes) << log;
    for (const std::string& command : terminal.Commands()) EXPECT_NE(command.rfind("SetEmployee(", 0), 0u) << command;
    EXPECT_EQ(Cache()["2"].face_data, " face_data=\"FACE-A\"");
    EXPECT_EQ(Info(), c.completes ? "1" : "57");
  }
}

// The master could not be read for employee 2 and the cache has no row for it: the slave keeps its own data.
TEST_F(UsersSync, ASlaveIsNotOverwrittenWhileTheCacheHasNothingFromTheMaster) {
  StartFactorial(Json::array({Employee(2, "Bob")}));
  FakeTerminal master([](const std::string& command) -> std::string {
    if (command == "GetEmployeeID()") return "Return(result=\"success\" total=\"1\" id=\"2\")";
    if (command.rfind("GetEmployee(", 0) == 0) return "Return(result=\"failed\" reason=\"busy\")";
    return "Return(result=\"success\")";
  });
  Set(keys::TerminalIp(1), "sz", "127.0.0.1");
  Set(keys::TerminalPort(1), "sz", std::to_string(master.port()));
  Set(keys::TerminalType(1), "sz", "F710-Alg-26");
  terminals_.push_back({});  // terminal 1 is the fake one
  AddTerminal("F710-Alg-26", Json::array({TerminalUser("2", "Bob", {"OWN-FACE"})}));

  RunUsers(1, "an employee failed: GetEmployee(id=\"2\") refused by 127.0.0.1:");
  EXPECT_EQ(CommandsNamed(2, "SetEmployee("), 0u);
  EXPECT_EQ(Users(2)["2"]["face_data"], Json::array({"OWN-FACE"}));
  EXPECT_NE(box_.Log().find("ERR: employee 2 has no data from the master terminal yet; 127.0.0.1 left as it is"),
            std::string::npos)
      << box_.Log();
}

// What ends a run early: nothing after it is visited and the employee count keeps its old value.
TEST_F(UsersSync, AFailedPageOrTerminalEndsTheRunAndKeepsTheCount) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool refuseTerminal;
    std::string line;
  } cases[] = {
      {"page without data", 200, R"({"meta":{"has_next_page":true}})", false,
       "ERROR Hanvon-FaceID SetEmployee -> Factorial employee page 1 has no \"data\" array"},
      {"page refused", 500, R"({"error":"down"})", false,
       "ERROR Hanvon-FaceID SetEmployee -> ERROR \"" + std::string(kEmployeesPath) + "\": ERROR FACTORIAL -> GET: "},
      {"terminal unreachable", 0, "", true,
       "ERROR Hanvon-FaceID SetEmployee -> ERROR: Incorrect device IP address and/or communication port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminals_.clear();
    forgotten_.clear();
    StartFactorial(Json::array({Employee(1, "Ana")}));
    AddTerminal("F710-Alg-26", Json::array(),
                c.refuseTerminal ? std::vector<std::string>{"--refuse"} : std::vector<std::string>{});
    AddTerminal("F710-Alg-26");
    Set(keys::InfoFactorialUsers, "sz", "57");
    if (c.status) FailNextPage(c.status, c.body);
    const size_t before = box_.Log().size();

    RunUsers(1);
    const std::string log = box_.Log().substr(before);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("END refresh-users"), std::string::npos) << log;
    EXPECT_TRUE(Commands(2).empty());
    EXPECT_EQ(Info(), "57");
  }
}

TEST_F(UsersSync, AnEmptyPageEndsTheWalkEvenWhenMoreIsAnnounced) {
  StartFactorial(Json::array({Employee(1, "Ana")}));
  AddTerminal("F710-Alg-26");
  FailNextPage(200, R"({"data":[],"meta":{"has_next_page":true}})");

  RunUsers();
  EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"1"}));
  EXPECT_NE(box_.Log().find("END refresh-users: (1)"), std::string::npos);
  EXPECT_EQ(Info(), "0");
}

// A command as the terminal's grammar reads it: Name(key="value" ...), values without quotes, nothing after ")".
// Nothing when the text does not follow it.
std::optional<std::vector<std::pair<std::string, std::string>>> StrictAttributes(std::string line) {
  for (const auto& [escaped, raw] : {std::pair{"\\r", "\r"}, std::pair{"\\n", "\n"}})
    for (size_t at = line.find(escaped); at != std::string::npos; at = line.find(escaped, at + 1))
      line.replace(at, 2, raw);
  const size_t open = line.find('(');
  if (open == std::string::npos || line.back() != ')') return std::nullopt;
  std::vector<std::pair<std::string, std::string>> attributes;
  size_t at = open + 1;
  for (;;) {
    at = line.find_first_not_of(" \r\n", at);
    if (at == line.size() - 1) return attributes;
    const size_t equals = line.find("=\"", at);
    const size_t close = equals == std::string::npos ? equals : line.find('"', equals + 2);
    if (close == std::string::npos) return std::nullopt;
    std::string key = line.substr(at, equals - at);
    if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) return std::nullopt;
    attributes.emplace_back(std::move(key), line.substr(equals + 2, close - equals - 2));
    at = close + 1;
    if (at >= line.size() || (line[at] != ' ' && line[at] != ')')) return std::nullopt;
  }
}

TEST_F(UsersSync, HostileNamesReachTheTerminalsAsTheNamesMeantAndNothingElse) {
  struct Case {
    int id;
    std::string factorialName, terminalName;
  };
  const std::vector<Case> cases = {
      {11, "A\u201D password=\u201C1", "A password=1"},                  // curly quotes made ASCII
      {12, "B\uFF02 x=\uFF02card", "B x=card"},                          // full-width quotes
      {13, std::string("Ana\0\" password=\"1", 17), "Ana  password=1"},  // NUL and plain quotes
      {14, "Eva\r\nGo(id=\"1\")", "Eva  Goid=1"},                        // CR/LF, parentheses
      {15, "x=\"\" id=\"1", "x= id=1"},
      {16, "Maria Antonia de la Fuente y Garcia", "Maria Antonia de l"},  // cut to 18 characters
      {17, "\u738B\U0001F600 Lee", "?? Lee"},                             // nothing in ASCII
      {20, "Old\u201D) pin=(\u201CX", "Old pin=X"},                       // renames an enrolled user
  };
  Json employees = Json::array();
  for (const auto& c : cases) employees.push_back(Employee(c.id, c.factorialName));
  StartFactorial(employees);
  AddTerminal("F710-Alg-26", Json::array({TerminalUser("20", "Old", {"FACE-ONE"})}));
  AddTerminal("F910-Alg-31");

  RunUsers();
  for (int n : {1, 2}) {
    auto users = Users(n);
    for (const auto& c : cases) {
      ASSERT_EQ(users.count(std::to_string(c.id)), 1u) << n << " " << c.id;
      const Json& user = users[std::to_string(c.id)];
      EXPECT_EQ(user["name"], c.terminalName) << n << " " << c.id;
      EXPECT_EQ(user["check_type"], "face") << n << " " << c.id;
      EXPECT_EQ(user["password"], c.id == 20 ? "9999" : "") << n << " " << c.id;
    }
    EXPECT_EQ(users["20"]["face_data"], Json::array({"FACE-ONE"}));

    std::map<std::string, std::string> namesSent;
    for (const std::string& command : Commands(n)) {
      auto attributes = StrictAttributes(command);
      ASSERT_TRUE(attributes) << command;
      if (command.rfind("SetEmployee(", 0) != 0) continue;
      std::map<std::string, std::string> single;
      for (const auto& [key, value] : *attributes) {
        EXPECT_TRUE(key == "face_data" || single.emplace(key, value).second) << key << " twice in " << command;
        if (key == "face_data") {
          EXPECT_EQ(value.find_first_of("()"), std::string::npos) << command;
        }
      }
      namesSent[single["id"]] = single["name"];
      EXPECT_EQ(single["check_type"], "face") << command;
    }
    for (const auto& c : cases) EXPECT_EQ(namesSent[std::to_string(c.id)], c.terminalName) << n << " " << c.id;
  }

  // What the terminals hold is what the service meant, so nothing is sent again.
  Forget();
  RunUsers();
  EXPECT_EQ(CommandsNamed(1, "SetEmployee("), 0u);
  EXPECT_EQ(CommandsNamed(2, "SetEmployee("), 0u);
}

}  // namespace
}  // namespace qta::test

// The test console against factorial-sim and faceid-sim: the employee list over pages, the punch bodies as
// Factorial received them, commands to every terminal and the employee set-up, and how failures end a call.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/Main.h"
#include "settings/PeerWorker.h"
#include "settings/SettingsContext.h"
#include "settings/TestConsole.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/e2e/PunchWorld.h"
#include "tests/settings/SettingsFixture.h"

namespace qta {
namespace {

using test::Arrived;
using test::Json;

// The plain key goes to the simulator, while the settings hold it encoded; a call succeeds only if
// the console decodes it back to this text.
constexpr char ApiKey[] = "console-key";
// The path without its query, as the simulator's request log reports it. It also selects the calls
// to fail and appears in the console's error text.
constexpr char EmployeesPath[] = "/api/2026-07-01/resources/employees/employees";

// A faceid-sim terminal with a state file (its users) and a command log.
struct SimTerminal {
  // The log name is built from the state name, which works because members are initialised in
  // declaration order and state is declared first. The state file is written before the simulator
  // starts, since it is given that file as an argument. Extra arguments such as "--refuse" go
  // last.
  explicit SimTerminal(const test::TempDir& dir, const Json& users, const std::vector<std::string>& extra = {})
      : state(dir.file("terminal-" + std::to_string(++count) + ".json")), log(state + ".log") {
    test::WriteFile(state, Json{{"users", users}}.dump());
    std::vector<std::string> args{"--state", state, "--log", log};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<test::Simulator>("faceid-sim", args);
  }
  // Reads the file anew on each call, so it sees what the simulator has written since. An unknown
  // id is recorded as a failure without stopping the test.
  Json User(const std::string& id) const {
    const Json parsed = Json::parse(test::ReadFile(state));
    // The loop walks a part of the parsed document, so that document is kept in a variable that
    // outlives it.
    for (const Json& user : parsed["users"])
      if (user["id"] == id) return user;
    ADD_FAILURE() << "no user " << id;
    return Json::object();
  }
  // One log line is one command, oldest first, so back() is the latest. Line breaks inside a
  // command are logged as the escapes \r\n, which keeps a multi-line command on one line.
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::istringstream in(test::ReadFile(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Shared by all terminals of the process and never reset, so no two of them get the same state
  // or log file name.
  static inline int count = 0;
  std::string state, log;
  std::unique_ptr<test::Simulator> sim;
};

class TestConsoleTest : public ::testing::Test {
 protected:
  // The order counts: the Qt application must exist before any widget, and the identity must be
  // set before the first Store, which writes under App().AppSettingsFolder. The console is built
  // last, on top of the stored settings.
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    // The deployment's Factorial paths, as an administrator imports them.
    const std::string tsv = test::ReadFile(test::SourcePath("packaging/factorial.tsv"));
    std::istringstream lines(tsv);
    for (std::string line; std::getline(lines, line);) {
      // Blank lines and lines starting with # are skipped. In the others the second column is the
      // key and the fourth the value. std::getline yields no field for an empty last column, so a
      // row with fewer than four fields makes at(3) throw and the test fails instead of storing
      // half a set-up.
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
      Store(fields.at(1), fields.at(3));
    }
    StoreInteger(std::string(keys::IdentityTypeForNewUser), 0);
    context = std::make_unique<TSettingsContext>(dialogs);
    console = std::make_unique<TTestConsole>(*context);
  }
  void Store(const std::string& key, const std::string& value) {
    TAPIRegistry::SetString(App().AppSettingsFolder, key, value);
  }
  void StoreInteger(const std::string& key, int value) {
    TAPIRegistry::SetInteger(App().AppSettingsFolder, key, value);
  }
  // factorial-sim as account 1, chosen in the account list.
  void StartFactorial(int employees) {
    factorial = std::make_unique<test::Simulator>(
        "factorial-sim", std::vector<std::string>{"--api-key", ApiKey, "--employees", std::to_string(employees)});
    Store("factorial-api-name-1", "Company");
    Store("factorial-api-url-1", factorial->url());
    Store("factorial-api-key-1", TCrypt::EncodeSecret(ApiKey));
    // The console was built before this account was stored, so its list is filled by hand. The
    // text repeats the stored account name, and the first item added to an empty combo box becomes
    // the current one.
    console->cbx_select_account_test->addItem("Company");
  }
  // Terminals may be added after the console was built, because it reads their settings when a
  // button is pressed. Numbering starts at 1: the terminal is pushed first, so the new size is its
  // number. The returned reference stays valid when more are added, as the vector holds pointers
  // and only those move.
  SimTerminal& AddTerminal(const std::string& type, const Json& users = Json::array(),
                           const std::vector<std::string>& extra = {}) {
    terminals.push_back(std::make_unique<SimTerminal>(env.dir(), users, extra));
    const int n = static_cast<int>(terminals.size());
    Store(keys::TerminalIp(n), "127.0.0.1");
    Store(keys::TerminalPort(n), std::to_string(terminals.back()->sim->port()));
    Store(keys::TerminalType(n), type);
    return *terminals.back();
  }
  // Clicks and waits until the call is over: busy meanwhile, the buttons usable again at the end.
  void Click(QPushButton* button) {
    // The spy is attached before the click so that no signal can be missed, however soon the call
    // ends. The ASSERT lines below leave only this helper when they fail; the calling test carries
    // on.
    QSignalSpy finished(console.get(), &TTestConsole::CallFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(console->Btn_test_clear->isEnabled());  // busy while the call runs
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ASSERT_TRUE(Arrived(finished));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // One button from the Factorial calls and one from the terminal calls stand for the rest.
    EXPECT_TRUE(console->Btn_test_get_employees->isEnabled());
    EXPECT_TRUE(console->Btn_test_hanvon_setemployee->isEnabled());
  }
  // Empty text gives a list with one empty string, not an empty list, so tests for "no output"
  // look at the text itself.
  QStringList Output() const { return console->M_test->toPlainText().split('\n'); }
  // The simulator's log covers everything since it started. A test that expects a single request
  // therefore has to use each path once.
  std::vector<Json> FactorialRequests(const std::string& path) {
    std::vector<Json> found;
    for (const Json& request : test::GetJson(factorial->url(), "/__sim/requests"))
      if (request["path"] == path) found.push_back(request);
    return found;
  }

  // Members are destroyed in reverse order, so the declaration order matters: the simulators go
  // first, then the console, the context it was given and the dialogs. The environment, whose
  // folder holds the terminals' files, goes last.
  test::TestEnvironment env;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TTestConsole> console;
  std::unique_ptr<test::Simulator> factorial;
  std::vector<std::unique_ptr<SimTerminal>> terminals;
};

TEST_F(TestConsoleTest, EmployeeListWalksThreePagesOneEmployeePerLine) {
  // At 100 per page, 230 employees need three requests: 100, 100 and 30.
  StartFactorial(230);
  // Old text in the output must be replaced, not appended to; otherwise the first line checked
  // below would be this one.
  console->M_test->setPlainText("an earlier call");
  Click(console->Btn_test_get_employees);
  EXPECT_TRUE(dialogs.messages.empty());

  std::vector<std::string> pages;
  for (const Json& request : FactorialRequests(EmployeesPath)) pages.push_back(request["query"]);
  EXPECT_EQ(pages, (std::vector<std::string>{"limit=100&page=1", "limit=100&page=2", "limit=100&page=3"}));

  const QStringList lines = Output();
  EXPECT_EQ(lines.first(), "{\"data\":[");
  // The pages are shown as one JSON text with each employee starting a line. Ids are expected to
  // run from 1 to 230 without a gap, so a page that is lost, repeated or out of order fails at the
  // first wrong line.
  int employees = 0;
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith("{\"id\":")) continue;
    ++employees;
    EXPECT_EQ(lines[i], "{\"id\":" + QString::number(employees) + ",");
    // Stops before the next line is read if an employee's opening line is the last one.
    ASSERT_LT(i + 1, lines.size());
    EXPECT_TRUE(lines[i + 1].startsWith("  \"full_name\":")) << lines[i + 1].toStdString();
  }
  EXPECT_EQ(employees, 230);
}

TEST_F(TestConsoleTest, APageWithoutEmployeesEndsTheListWhateverItSays) {
  StartFactorial(3);
  // A reply that contradicts itself: no employees, but a next page is announced. Five such replies
  // are lined up, so a loop that trusted has_next_page would show up as more than one request.
  const Json endless{{"data", Json::array()}, {"meta", {{"has_next_page", true}}}};
  test::PostJson(factorial->url(), "/__sim/fail",
                 {{"count", 5}, {"status", 200}, {"body", endless.dump()}, {"path", EmployeesPath}});
  Click(console->Btn_test_get_employees);
  EXPECT_EQ(FactorialRequests(EmployeesPath).size(), 1u);
  EXPECT_EQ(console->M_test->toPlainText().toStdString(), endless.dump());
}

TEST_F(TestConsoleTest, PunchBodiesEndAsEachButtonCloses) {
  StartFactorial(3);
  console->E_test_employee_id->setText("2");
  // The path is only the last segment, put after the shifts path. The ending is the exact tail of
  // the body, closing brace included.
  struct Case {
    QPushButton* button;
    const char* path;
    QString observations;
    std::string ending;
  };
  const std::string shifts = test::ShiftsPath;
  // In an order Factorial's attendance states allow.
  const std::vector<Case> cases{
      {console->Btn_test_post_clock_in, "clock_in", "", "\"employee_id\":2,\"observations\":\"\"}"},
      {console->Btn_test_port_break_start, "break_start", "", "\"employee_id\":2,\"observations\":\"\"}"},
      {console->Btn_test_port_break_end, "break_end", "  back \"soon\" ",
       "\"employee_id\":2,\"observations\":\"back \\\"soon\\\"\"}"},
      {console->Btn_test_post_clock_out, "clock_out", "", "\"employee_id\":2}"},
      {console->Btn_test_post_toggle, "toggle_clock", "", "\"employee_id\":2}"},
  };
  // Clock-in and the breaks send observations even when empty, while clock-out and toggle leave
  // the field out. The break-end case also shows that outer spaces are trimmed and inner quotes
  // escaped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    console->E_test_observations->setText(c.observations);
    console->M_test->clear();
    Click(c.button);
    EXPECT_TRUE(dialogs.messages.empty());
    const std::vector<Json> posts = FactorialRequests(shifts + c.path);
    ASSERT_EQ(posts.size(), 1u);
    const std::string body = posts[0]["body"];
    // The two times depend on the clock, so only the fixed text around them and the tail are
    // compared.
    EXPECT_EQ(body.rfind("{\"now\":\"", 0), 0u) << body;
    EXPECT_NE(body.find("\",\"clock_time\":\""), std::string::npos) << body;
    // Without this a body shorter than the ending would make the unsigned subtraction wrap and
    // substr throw.
    ASSERT_GE(body.size(), c.ending.size());
    EXPECT_EQ(body.substr(body.size() - c.ending.size()), c.ending);
    EXPECT_FALSE(console->M_test->toPlainText().isEmpty());  // Factorial's reply
  }
}

TEST_F(TestConsoleTest, AFailedFactorialCallShowsOneMessage) {
  StartFactorial(3);
  console->cbx_select_account_test->clear();  // no account chosen: the call goes through account 0
  Click(console->Btn_test_get_employees);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            std::string("ERROR \"") + EmployeesPath + "\":ERROR FACTORIAL -> GET: OAuth2 login is not setup properly");
  EXPECT_TRUE(console->M_test->toPlainText().isEmpty());

  console->cbx_select_account_test->addItem("Company");
  // The check happens before anything is sent, so the message quotes the empty id and the
  // simulator's log has no clock-in at all.
  console->E_test_employee_id->clear();  // a body without an employee is not sent
  Click(console->Btn_test_post_clock_in);
  // The scripted dialogs keep every message, so the total is two and the new one is at index 1.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1],
            std::string("ERROR \"") + test::ShiftsPath + "clock_in\":employee_id \"\" is not a whole number");
  EXPECT_TRUE(FactorialRequests(std::string(test::ShiftsPath) + "clock_in").empty());
}

TEST_F(TestConsoleTest, SetEmployeeCreatesOrRenamesOnEveryTerminal) {
  // The two terminals take the two branches: the first has no users, so 202 is created with 18
  // face templates; the second already has 202, so only its name changes and its PIN must survive.
  SimTerminal& fresh = AddTerminal("F710-Alg-31");
  SimTerminal& known = AddTerminal(
      "F810-Alg-26", Json::array({{{"id", "202"}, {"name", "Ana"}, {"password", "4321"}, {"check_type", "face"}}}));
  Click(console->Btn_test_hanvon_setemployee);

  const Json created = fresh.User("202");
  EXPECT_EQ(created["name"], "New 202");
  EXPECT_EQ(created["face_data"].size(), 18u);
  const Json renamed = known.User("202");
  EXPECT_EQ(renamed["name"], "Factorial 202");
  EXPECT_EQ(renamed["password"], "4321");

  const QStringList lines = Output();
  // Each terminal gives a lookup line and a command line, and the update adds its reply on a
  // fifth. This has to stop the test, as the lines below are read by index.
  ASSERT_EQ(lines.size(), 5) << console->M_test->toPlainText().toStdString();  // the update's echo and reply
  EXPECT_TRUE(lines[0].startsWith("GetEmployeeID() -> 127.0.0.1:" + QString::number(fresh.sim->port()) + " -> "));
  EXPECT_TRUE(lines[1].startsWith("New Employee -> Return(result=\"success\""));
  EXPECT_TRUE(lines[2].startsWith("GetEmployeeID() -> 127.0.0.1:" + QString::number(known.sim->port()) + " -> "));
  EXPECT_TRUE(lines[3].startsWith("Update Employee -> SetEmployee(id=\"202\" name=\"Factorial 202\" card_number="));
  // A user's PIN is not shown (the bare digits could be part of a port or a face template).
  EXPECT_FALSE(console->M_test->toPlainText().contains("\"4321\""));
  EXPECT_TRUE(lines[3].contains("password=\"********\""));
}

// The title of the memo's command: its first 100 characters, CR LF between its lines.
std::string MemoTitle() {
  // The line breaks are widened before the cut, so each one uses two of the 100 characters.
  // Cutting first would give a longer title than the console shows.
  return TTestConsole::DefaultSetEmployeeCommand().replace('\n', "\r\n").left(100).toStdString();
}

TEST_F(TestConsoleTest, TerminalCommandsReachEveryTerminal) {
  // Only the first terminal knows user 202. The checks stop at the opening of the result value, so
  // they ask for a reply from both terminals, not for the same outcome.
  SimTerminal& first = AddTerminal("F710-Alg-26", Json::array({{{"id", "202"}, {"name", "Ana"}}}));
  SimTerminal& second = AddTerminal("F710-Alg-26");
  struct Case {
    QPushButton* button;
    std::string title, command;
  };
  // Each command is a prefix of what the terminal logs. For the clock command it ends after the
  // date, so the time of day is not compared.
  const std::vector<Case> cases{
      {console->Btn_test_hanvon_getemployee, "GetEmployee", "GetEmployee(id=\"202\")"},
      {console->Btn_test_hanvon_set_time, "SetDeviceInfo", "SetDeviceInfo(time=\"" + test::LocalTimeText("%Y-%m-%d")},
      {console->Btn_test_hanvon_set_command_1, "GetEmployeeID()", "GetEmployeeID()"},
      {console->Btn_test_hanvon_set_command_2, MemoTitle(), "SetEmployee(\\r\\nid=\"222222\" "},
      {console->Btn_test_hanvon_deleteemployee, "DeleteEmployee", "DeleteEmployee(id=\"202\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    console->M_test->clear();
    Click(c.button);
    // A title with line breaks (the memo's first 100 characters) spans lines of the output.
    const QString title = QString::fromStdString(c.title).replace("\r\n", "\n");
    const QString text = console->M_test->toPlainText();
    EXPECT_EQ(text.count(" -> 127.0.0.1:"), 2) << text.toStdString();
    // Starting at -1 serves two checks at once: a match at position 0 passes, while a title that
    // is not found also gives -1 and fails.
    qsizetype previous = -1;
    for (SimTerminal* terminal : {&first, &second}) {
      const qsizetype at =
          text.indexOf(title + " -> 127.0.0.1:" + QString::number(terminal->sim->port()) + " -> Return(result=\"");
      EXPECT_GT(at, previous) << text.toStdString();  // in terminal order
      previous = at;
      EXPECT_EQ(terminal->Commands().back().rfind(c.command, 0), 0u) << terminal->Commands().back();
    }
  }
  // The default command text creates its face user with 18 templates.
  EXPECT_EQ(second.User("222222")["face_data"].size(), 18u);
  EXPECT_EQ(second.User("222222")["name"], "Test 222222");
}

TEST_F(TestConsoleTest, AnUnreachableTerminalEndsTheLoopNamingTheTitle) {
  SimTerminal& first = AddTerminal("F710-Alg-26");
  // The refusing terminal sits in the middle, so the test can tell that the one before it was
  // served and the one after it never reached.
  AddTerminal("F710-Alg-26", Json::array(), {"--refuse"});
  SimTerminal& third = AddTerminal("F710-Alg-26");
  console->E_test_hanvon_command->setText("GetEmployeeID()");
  Click(console->Btn_test_hanvon_set_command_1);
  const QStringList lines = Output();
  // Two lines in all: the first terminal's reply and the error, which goes to the output and
  // carries the command's title.
  ASSERT_EQ(lines.size(), 2) << console->M_test->toPlainText().toStdString();
  EXPECT_TRUE(lines[0].startsWith("GetEmployeeID() -> 127.0.0.1:" + QString::number(first.sim->port()) + " -> "));
  EXPECT_EQ(lines[1],
            "ERROR Hanvon-FaceID -> GetEmployeeID() -> ERROR: Incorrect device IP address and/or "
            "communication port");
  EXPECT_TRUE(third.Commands().empty());  // not tried
}

TEST_F(TestConsoleTest, WithoutTerminalsTheTerminalButtonsAppendNothing) {
  for (QPushButton* button : {console->Btn_test_hanvon_set_command_1, console->Btn_test_hanvon_set_command_2,
                              console->Btn_test_hanvon_set_time, console->Btn_test_hanvon_getemployee,
                              console->Btn_test_hanvon_deleteemployee, console->Btn_test_hanvon_setemployee}) {
    // Click also checks the busy state and waits for CallFinished, so a call with no terminals
    // must still start and end like any other.
    Click(button);
    EXPECT_TRUE(console->M_test->toPlainText().isEmpty()) << button->objectName().toStdString();
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(TestConsoleTest, TheWindowWidensToShowTheWholeFactorialRow) {
  test::CloudSim cloud;
  TFMain window(*context);
  // The spy can only be attached once the window exists, so the check has to finish later, from
  // the event loop. Waiting for it keeps its result from arriving during the width checks.
  QSignalSpy checked(window.FAppConfig, &TFAppConfig::UpgradeCheckFinished);
  ASSERT_TRUE(Arrived(checked));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.width(), 550);  // the other pages keep the window's default width
  window.TC->setCurrentWidget(window.TI_test);
  // Lets the resize that follows the page change take effect before anything is measured.
  QApplication::processEvents();
  QPushButton* clear = window.TestConsole->Btn_test_clear;
  // The button's right edge, translated into window coordinates, must lie within the window; a
  // wider window alone would not prove that the button is visible.
  EXPECT_LE(clear->mapTo(&window, QPoint(clear->width(), 0)).x(), window.width());
  EXPECT_GT(window.width(), 550);
}

}  // namespace
}  // namespace qta

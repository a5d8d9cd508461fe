// The status page against a real store of an installed service: what its tabs show of planted punches, health
// and settings; Requeue and Dismiss leave the store and the log as the commands do; a punch of unknown outcome
// moves only when the administrator confirms; a change made behind the page's back is shown; and the page
// stays usable while the service runs.
#include <gmock/gmock.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "service/DDBB.h"
#include "settings/AppConfig.h"
#include "settings/CheckView.h"
#include "settings/LogView.h"
#include "settings/Main.h"
#include "settings/RefusedView.h"
#include "settings/SettingsContext.h"
#include "settings/StatusPage.h"
#include "settings/StatusServiceView.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/ServiceSandbox.h"

namespace qta {
namespace {

namespace fs = std::filesystem;
using test::Arrived;
using ::testing::HasSubstr;

// Ids of the refused rows as planted: their rowids.
constexpr long long Refused = 1, Unknown = 2;

std::string Report(const std::string& time, const std::string& id, const std::string& workcode, std::string_view what) {
  return "time=" + time + " / id=" + id + " / workcode=" + workcode + " / " + std::string(what);
}

// Every row of the store's punch tables, one text, so that two stores compare as wholes. When a punch was
// dismissed is left out: it is the clock's.
std::string StoreRows(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string rows;
  for (const char* select :
       {"select rowid,* from fitxatges order by rowid", "select rowid,* from fitxatges_error order by rowid",
        "select * from fitxatges_llegits order by 1,2,3",
        "select rowid,id,name,workcode,time,device,result from fitxatges_descartats order by rowid"}) {
    rows += std::string(select) + ":\n";
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, select, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        rows += (text ? text : "NULL") + std::string("|");
      }
      rows += "\n";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

class StatusPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    context = std::make_unique<TSettingsContext>(dialogs);
  }

  std::string Database() const { return box.folder() + "DDBB.db"; }
  void Setting(const std::string& key, const std::string& value) {
    TAPIRegistry::SetString(App().AppSettingsFolder, key, value);
  }

  // Punches queued, refused (one of unknown outcome) and dismissed, a terminal failing, one healthy, one never
  // read whose start is in the future, Factorial failing once and a failed punch task.
  void Plant() {
    Setting(keys::TerminalIp(1), "127.0.0.1");
    Setting(keys::TerminalPort(1), "1");
    Setting(keys::LastRead(1), "2026-12-19 08:30:00");
    Setting(keys::TerminalIp(2), "10.0.0.2");
    Setting(keys::TerminalPort(2), "9922");
    Setting(keys::LastRead(2), "2026-12-19 08:45:00");
    Setting(keys::TerminalIp(3), "10.0.0.3");
    Setting(keys::TerminalPort(3), "9922");
    Setting(keys::LastRead(3), "2099-01-01 00:00:00");
    Setting(keys::TaskDescription(keys::TaskRefreshPunch), "Refresh punch");
    Setting(keys::TaskLastResult(keys::TaskRefreshPunch), "failed");
    Setting(keys::TaskLastError(keys::TaskRefreshPunch), "terminal 1 could not be read");
    Setting(keys::TaskLastResult(keys::TaskRefreshUsers), "ok");

    TdmDDBB db;
    db.connectar(Database());
    db.PunchInsert("11", "Ana", "1", "2026-12-19 08:00:00", "1", false);
    db.PunchInsert_Error("12", "Ben", "2", "2026-12-19 07:00:00", "1",
                         Report("2026-12-19 07:00:00", "12", "2", "UNABLE_TO_CLOCK\r\nrequest: {}"), false);
    db.PunchInsert_Error("13", "Cai", "1", "2026-12-19 07:30:00", "2",
                         Report("2026-12-19 07:30:00", "13", "1", TdmDDBB::UnknownOutcomeReport), false);
    db.PunchInsert_Error("14", "Dan", "1", "2026-12-18 06:00:00", "1",
                         Report("2026-12-18 06:00:00", "14", "1", "refused"), false);
    TdmDDBB::RefusedChoice dismissed;
    dismissed.kind = TdmDDBB::RefusedChoice::Kind::Id;
    dismissed.id = 3;
    EXPECT_EQ(db.DismissRefused(dismissed).size(), 1u);
    for (int run = 0; run < 3; ++run) db.RecordPeerTry("1", "2026-12-19 09:00:00", false, "connection refused");
    db.RecordPeerTry("2", "2026-12-19 09:00:00", true, "");
    db.RecordPeerTry(std::string(TdmDDBB::FactorialPeer), "2026-12-19 09:00:00", false, "HTTP 503");
    db.SetStoredStart("1", "2026-12-19 08:30:00");
    db.desconnectar();
  }

  void OpenPage() {
    page = std::make_unique<TStatusPage>(*context);
    QSignalSpy shown(page.get(), &TStatusPage::Refreshed);
    page->show();
    ASSERT_TRUE(Arrived(shown));
  }
  // Reads again and waits until the read is shown.
  void Refresh() {
    QSignalSpy shown(page.get(), &TStatusPage::Refreshed);
    page->Refresh();
    ASSERT_TRUE(Arrived(shown));
  }
  TStatusServiceView* Service() { return test::Child<TStatusServiceView>(page.get(), "TS_service"); }
  TRefusedView* RefusedTab() { return test::Child<TRefusedView>(page.get(), "TS_refused"); }
  QTableWidget* RefusedTable() { return test::Child<QTableWidget>(page.get(), "TV_refused"); }

  void Select(const std::vector<long long>& ids) {
    QTableWidget* table = RefusedTable();
    table->clearSelection();
    for (int r = 0; r < table->rowCount(); ++r)
      for (long long id : ids)
        if (table->item(r, 0)->data(Qt::UserRole).toLongLong() == id)
          table->selectionModel()->select(table->model()->index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::vector<long long> SelectedIds() {
    std::vector<long long> ids;
    for (const QModelIndex& row : RefusedTable()->selectionModel()->selectedRows())
      ids.push_back(RefusedTable()->item(row.row(), 0)->data(Qt::UserRole).toLongLong());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Clicks the button and waits for the action's end and the read after it.
  void Click(const char* button) {
    QSignalSpy acted(RefusedTab(), &TRefusedView::ActionFinished);
    QSignalSpy shown(page.get(), &TStatusPage::Refreshed);
    QTest::mouseClick(test::Child<QPushButton>(page.get(), button), Qt::LeftButton);
    ASSERT_TRUE(Arrived(acted));
    ASSERT_TRUE(Arrived(shown));
  }
  std::vector<std::string> RefusedLogLines() {
    std::vector<std::string> lines;
    for (const std::string& line : box.LogTexts())
      if (line.rfind("Refused punch", 0) == 0) lines.push_back(line);
    return lines;
  }

  test::ServiceSandbox box;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TStatusPage> page;
};

struct Cells {
  std::vector<std::string> texts;
  bool red;
};

void ExpectRows(QTableWidget* table, const std::vector<Cells>& rows) {
  ASSERT_EQ(table->rowCount(), static_cast<int>(rows.size())) << table->objectName().toStdString();
  EXPECT_EQ(table->columnCount(), static_cast<int>(rows.at(0).texts.size())) << table->objectName().toStdString();
  for (int r = 0; r < table->rowCount(); ++r) {
    const Cells& row = rows[static_cast<size_t>(r)];
    for (size_t c = 0; c < row.texts.size(); ++c)
      EXPECT_EQ(table->item(r, static_cast<int>(c))->text().toStdString(), row.texts[c])
          << table->objectName().toStdString() << " row " << r << " column " << c;
    EXPECT_EQ(table->item(r, 0)->foreground().color() == Qt::red, row.red)
        << table->objectName().toStdString() << " row " << r;
  }
}

TEST_F(StatusPageTest, EachPartShowsWhatTheStoreAndTheSettingsHoldWithFailuresInRed) {
  Plant();
  OpenPage();
  TStatusServiceView* service = Service();
  EXPECT_EQ(service->L_service->text().toStdString(), "QTA_TALVORA_Service: STOPPED");
  EXPECT_THAT(service->L_service->styleSheet().toStdString(), HasSubstr("red"));
  ExpectRows(service->TV_tasks,
             {{{"refresh-users", "never", "ok", "not stored", ""}, false},
              {{"Refresh punch", "never", "failed", "not stored", "terminal 1 could not be read"}, true}});
  ExpectRows(service->TV_terminals,
             {{{"1: 127.0.0.1:1", "2026-12-19 09:00:00", "2026-12-19 08:30:00 (service)",
                "failed (3 in a row): connection refused"},
               true},
              {{"2: 10.0.0.2:9922", "2026-12-19 09:00:00", "2026-12-19 08:45:00 (administrator)", "ok"}, false},
              {{"3: 10.0.0.3:9922", "-", "2099-01-01 00:00:00 (administrator), in the future", "not read yet"}, true}});
  EXPECT_THAT(service->TV_terminals->item(2, 2)->toolTip().toStdString(), HasSubstr("a clock was ahead"));
  EXPECT_EQ(service->L_factorial->text().toStdString(), "Last call 2026-12-19 09:00:00: failed (1 in a row): HTTP 503");
  ExpectRows(service->TV_punches, {{{"Queued", "1", "2026-12-19 08:00:00"}, false},
                                   {{"Refused", "2", "2026-12-19 07:00:00"}, true},
                                   {{"of unknown outcome", "1", "2026-12-19 07:30:00"}, true},
                                   {{"Dismissed", "1", "2026-12-18 06:00:00"}, false}});
  EXPECT_FALSE(service->L_problems->isVisibleTo(page.get()));

  EXPECT_EQ(test::Child<QLabel>(page.get(), "L_refused_count")->text().toStdString(),
            "2 punches refused by Factorial.");
  QTableWidget* refused = RefusedTable();
  ASSERT_EQ(refused->rowCount(), 2);
  const std::vector<std::vector<std::string>> expected = {
      {"12 Ben", "2026-12-19 07:00:00", "1", "2", "refused", "UNABLE_TO_CLOCK / request: {}"},
      {"13 Cai", "2026-12-19 07:30:00", "2", "1", "unknown", std::string(TdmDDBB::UnknownOutcomeReport)}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(refused->item(r, c)->text().toStdString(), expected[r][c]) << r << c;
  EXPECT_THAT(refused->item(1, 0)->toolTip().toStdString(), HasSubstr("Factorial may already hold"));
  EXPECT_NE(refused->item(1, 0)->foreground().color(), refused->item(0, 0)->foreground().color());
  EXPECT_FALSE(test::Child<QPushButton>(page.get(), "B_requeue")->isEnabled());  // nothing selected
}

// The page moves the selected rows in one action; the commands, given the same ids, leave the same store and
// the same log lines behind.
TEST_F(StatusPageTest, RequeueAndDismissLeaveTheStoreAndTheLogAsTheCommandsDo) {
  struct Case {
    const char* button;
    const char* command;
    std::vector<long long> ids;
    std::string result;
    size_t questions;  // the unknown outcome's or the dismissal's
  };
  for (const Case& c : {Case{"B_requeue",
                             "requeue",
                             {Refused, Unknown},
                             "2 punches moved back to the queue; the next punch run delivers them.",
                             1},
                        Case{"B_dismiss", "dismiss", {Refused, Unknown}, "2 punches dismissed, never to be sent.", 1},
                        Case{"B_requeue",
                             "requeue",
                             {Refused},
                             "1 punch moved back to the queue; the next punch run "
                             "delivers them.",
                             0}}) {
    SCOPED_TRACE(std::string(c.button) + " of " + std::to_string(c.ids.size()));
    fs::remove(Database());
    fs::remove(box.LogPath());
    Plant();
    const std::string before = box.folder() + "before.db";
    fs::copy_file(Database(), before, fs::copy_options::overwrite_existing);
    OpenPage();
    Select(c.ids);
    dialogs.questions.clear();
    Click(c.button);
    EXPECT_EQ(test::Child<QLabel>(page.get(), "L_refused_result")->text().toStdString(), c.result);
    EXPECT_EQ(RefusedTable()->rowCount(), 2 - static_cast<int>(c.ids.size()));
    EXPECT_EQ(dialogs.questions.size(), c.questions);
    const std::string byPage = StoreRows(Database());
    const std::vector<std::string> pageLines = RefusedLogLines();
    EXPECT_EQ(pageLines.size(), c.ids.size());
    page.reset();

    fs::copy_file(before, Database(), fs::copy_options::overwrite_existing);
    fs::remove(box.LogPath());
    for (long long id : c.ids) {
      const test::ProcessResult run =
          test::RunProcess({box.program(), "refused", c.command, "--id", std::to_string(id)});
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_EQ(StoreRows(Database()), byPage);
    EXPECT_EQ(RefusedLogLines(), pageLines);
  }
}

TEST_F(StatusPageTest, AnUnknownOutcomeIsRequeuedOnlyOnceTheAdministratorConfirms) {
  Plant();
  OpenPage();
  const std::string before = StoreRows(Database());
  Select({Unknown});
  dialogs.confirmAnswer = false;
  QTest::mouseClick(test::Child<QPushButton>(page.get(), "B_requeue"), Qt::LeftButton);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_THAT(dialogs.questions[0], HasSubstr("1 of the selected punches is of unknown outcome"));
  EXPECT_THAT(dialogs.questions[0], HasSubstr("Factorial may already hold it"));
  EXPECT_THAT(dialogs.questions[0], HasSubstr("could enter it twice"));
  Refresh();
  EXPECT_EQ(StoreRows(Database()), before);
  EXPECT_EQ(RefusedTable()->rowCount(), 2);

  dialogs.confirmAnswer = true;
  Click("B_requeue");
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(test::Child<QLabel>(page.get(), "L_refused_result")->text().toStdString(),
            "1 punch moved back to the queue; the next punch run delivers them.");
  ExpectRows(Service()->TV_punches, {{{"Queued", "2", "2026-12-19 07:30:00"}, false},
                                     {{"Refused", "1", "2026-12-19 07:00:00"}, true},
                                     {{"of unknown outcome", "0", "-"}, false},
                                     {{"Dismissed", "1", "2026-12-18 06:00:00"}, false}});
  // A refused punch of known outcome moves without a question.
  Select({Refused});
  dialogs.confirmAnswer = false;
  Click("B_requeue");
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(RefusedTable()->rowCount(), 0);
}

// The timer reads again while the page is shown: a punch refused and another dismissed by the command appear,
// and the row selected stays selected.
TEST_F(StatusPageTest, ARefreshShowsWhatChangedBehindThePagesBackAndKeepsTheSelection) {
  Plant();
  OpenPage();
  Select({Unknown});
  {
    TdmDDBB db;
    db.connectar(Database());
    db.PunchInsert_Error("15", "Eva", "1", "2026-12-19 06:00:00", "2",
                         Report("2026-12-19 06:00:00", "15", "1", "refused"), false);
  }
  const test::ProcessResult dismissed =
      test::RunProcess({box.program(), "refused", "dismiss", "--id", std::to_string(Refused)});
  ASSERT_EQ(dismissed.exitCode, 0) << dismissed.err;
  QTableWidget* table = RefusedTable();
  ASSERT_TRUE(test::WaitFor([&] {
    QCoreApplication::processEvents();
    return table->rowCount() == 2 && table->item(0, 0)->text() == "15 Eva";
  }));
  EXPECT_EQ(table->item(1, 0)->text().toStdString(), "13 Cai");
  EXPECT_EQ(SelectedIds(), std::vector<long long>{Unknown});
  EXPECT_TRUE(test::Child<QPushButton>(page.get(), "B_requeue")->isEnabled());
  ExpectRows(Service()->TV_punches, {{{"Queued", "1", "2026-12-19 08:00:00"}, false},
                                     {{"Refused", "2", "2026-12-19 06:00:00"}, true},
                                     {{"of unknown outcome", "1", "2026-12-19 07:30:00"}, true},
                                     {{"Dismissed", "2", "2026-12-18 06:00:00"}, false}});
}

// A user who may not write the store (no root) is told why nothing moved, and what to do; the store stays as it
// was and the page goes on.
TEST_F(StatusPageTest, AUserWhoMayNotWriteTheStoreIsToldWhyNothingMoved) {
  Plant();
  OpenPage();
  const std::string before = StoreRows(Database());
  Select({Refused});
  constexpr uid_t Nobody = 65534;
  ASSERT_EQ(::seteuid(Nobody), 0);
  QSignalSpy acted(RefusedTab(), &TRefusedView::ActionFinished);
  QTest::mouseClick(test::Child<QPushButton>(page.get(), "B_dismiss"), Qt::LeftButton);
  const bool ended = Arrived(acted);
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_TRUE(ended);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_THAT(dialogs.messages[0], HasSubstr("Nothing moved: "));
  EXPECT_THAT(dialogs.messages[0], HasSubstr("only root may write"));
  EXPECT_EQ(test::Child<QLabel>(page.get(), "L_refused_result")->text().toStdString(), dialogs.messages[0]);
  EXPECT_EQ(StoreRows(Database()), before);
  // The read that followed the action may have run as that user; the next one shows the rows again.
  page->Refresh();
  EXPECT_TRUE(test::WaitFor([&] {
    QCoreApplication::processEvents();
    return RefusedTable()->rowCount() == 2;
  }));
}

// The configuration panels are disabled while the service runs; the status page is not, and acts on the store
// the running service uses.
TEST_F(StatusPageTest, ThePageStaysUsableWhileTheServiceRuns) {
  test::CloudSim cloud;
  Plant();
  const test::ProcessResult started = box.Sc({"start", std::string(test::ServiceSandbox::ServiceName)});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  TFMain window(*context);
  window.show();
  auto panelsEnabled = [&window] {
    for (QFrame* panel : window.FAppConfig->lbiSettings())
      if (!panel->isEnabled()) return false;
    return true;
  };
  ASSERT_TRUE(test::WaitFor([&] {
    QCoreApplication::processEvents();
    return !panelsEnabled();
  }));
  window.imgStatus->click();
  ASSERT_EQ(window.TC->currentWidget(), window.TI_status);
  ASSERT_TRUE(test::WaitFor([&] {
    QCoreApplication::processEvents();
    return window.StatusPage->findChild<QLabel*>("L_service")->text().startsWith("QTA_TALVORA_Service: RUNNING (pid ");
  }));
  EXPECT_TRUE(window.StatusPage->isEnabled());
  QTableWidget* table = window.StatusPage->findChild<QTableWidget*>("TV_refused");
  table->selectRow(0);
  QSignalSpy acted(window.StatusPage->findChild<TRefusedView*>("TS_refused"), &TRefusedView::ActionFinished);
  QTest::mouseClick(window.StatusPage->findChild<QPushButton*>("B_dismiss"), Qt::LeftButton);
  ASSERT_TRUE(Arrived(acted));
  EXPECT_EQ(window.StatusPage->findChild<QLabel*>("L_refused_result")->text().toStdString(),
            "1 punch dismissed, never to be sent.");
  EXPECT_FALSE(panelsEnabled());
  // The check and the log are tabs of the page as well; the log shows the dismissal from the service's own file.
  QTabWidget* tabs = window.StatusPage->TC_status;
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(2), "Check");
  EXPECT_NE(window.StatusPage->findChild<TCheckView*>("TI_check"), nullptr);
  auto* log = window.StatusPage->findChild<TLogView*>("TI_log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(tabs->tabText(3), "Log");
  tabs->setCurrentWidget(log);
  EXPECT_TRUE(test::WaitFor([&] {
    QCoreApplication::processEvents();
    return log->M_log->toPlainText().contains("dismissed, never to be sent");
  })) << log->M_log->toPlainText().toStdString()
      << log->L_log_note->text().toStdString();
  window.StatusPage->imgStatusAplicacio->click();
  EXPECT_EQ(window.TC->currentWidget(), window.TI_aplicacio);
  box.Sc({"stop", std::string(test::ServiceSandbox::ServiceName)});
}

}  // namespace
}  // namespace qta

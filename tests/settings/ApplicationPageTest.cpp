// The application page of the window against factorial-sim: device rows with Factorial's break
// configurations, rebuilt on every access, the option defaults, the locations to serve, and Factorial
// unreachable.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "settings/AppConfig.h"
#include "settings/DeviceBlock.h"
#include "settings/Main.h"
#include "settings/PeerWorker.h"
#include "settings/SettingsContext.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/e2e/PunchWorld.h"
#include "tests/settings/SettingsFixture.h"

namespace qta {
namespace {

using test::Arrived;
using test::ScriptedDialogs;

const std::string Folder = "QTA_TALVORA_CONF";

class ApplicationPageTest : public ::testing::Test {
 protected:
  void SetUp() override { test::OffscreenApp(); }
  void Configure(const std::string& factorialUrl, int terminals) {
    TAPIRegistry::SetString(Folder, "factorial-api-name-1", "Company");
    TAPIRegistry::SetString(Folder, "factorial-api-url-1", factorialUrl);
    TAPIRegistry::SetString(Folder, "factorial-api-key-1", TCrypt::EncodeSecret("page-key"));
    for (int n = 1; n <= terminals; ++n)
      TAPIRegistry::SetString(Folder, "hanvon-api-ip-" + std::to_string(n), "10.0.0." + std::to_string(n));
  }
  void Open() {
    context = std::make_unique<TSettingsContext>(dialogs);
    window = std::make_unique<TFMain>(*context);
    QSignalSpy checked(window->FAppConfig, &TFAppConfig::UpgradeCheckFinished);
    ASSERT_TRUE(Arrived(checked));
  }
  // Presses the access button and waits for the page.
  void Access() {
    QSignalSpy loaded(window.get(), &TFMain::ApplicationPageLoaded);
    QTest::mouseClick(test::Child<QPushButton>(window->FAppConfig, "Btn_AccesAplicacio"), Qt::LeftButton);
    ASSERT_TRUE(Arrived(loaded));
  }
  QList<ui::TDeviceBlock*> Rows() {
    return window->SB_Devices->widget()->findChildren<ui::TDeviceBlock*>(Qt::FindDirectChildrenOnly);
  }
  int BreakRequests(const std::string& url) {
    int count = 0;
    for (const auto& request : test::GetJson(url, "/__sim/requests"))
      count += request.value("path", "") == "/api/v2/resources/time_settings/break_configurations";
    return count;
  }
  void ExpectOptionsFilled() {
    EXPECT_TRUE(window->CB_delete_user_if_terminated_date->isChecked());
    EXPECT_TRUE(TAPIRegistry::GetBool(Folder, "CB_delete_user_if_terminated_date"));
    EXPECT_EQ(window->CBX_identity_type_for_new_user->currentText(), "False Face");
    EXPECT_EQ(TAPIRegistry::GetInteger(Folder, "CBX_identity_type_for_new_user"), 0);
    TAPIRegistry reg(Folder, true);
    EXPECT_TRUE(reg.ValueExists("E_company_identifier_list_not_included"));
    EXPECT_FALSE(reg.ValueExists("REC_autodefine_in_out"));  // its default is what the box shows
    EXPECT_EQ(window->E_test_hanvon_command->text(), "GetRecord(start_time=\"" +
                                                         QDate::currentDate().toString("yyyy-MM-dd") +
                                                         " 00:00:00\" end_time=\"2099-12-31 24:00:00\")");
    EXPECT_EQ(window->TC->currentWidget(), window->TI_aplicacio);
  }

  test::TestEnvironment env;
  test::CloudSim cloud;
  ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TFMain> window;
};

TEST_F(ApplicationPageTest, RowsPerTerminalWithFactorialBreaksRebuiltOnEveryAccess) {
  test::Simulator factorial("factorial-sim", {"--api-key", "page-key"});
  Configure(factorial.url(), 2);
  Open();
  EXPECT_EQ(window->TC->currentWidget(), window->TI_config);
  EXPECT_FALSE(window->TC->tabBar()->isVisible());
  Access();
  Access();
  EXPECT_TRUE(dialogs.messages.empty());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->objectName(), "device_1");
  EXPECT_EQ(rows[1]->objectName(), "device_2");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(rows[1]->y(), rows[0]->y() + 51 + 2);  // stacked in terminal order
  EXPECT_EQ(BreakRequests(factorial.url()), 4);    // once per terminal and access
  EXPECT_EQ(window->cbx_select_account_test->currentText(), "Company");
  ExpectOptionsFilled();

  // The code dialog offers the active break configurations.
  dialogs.Answer([](QDialog& d) {
    auto* list = d.findChild<QListWidget*>("LB_ClockType");
    EXPECT_EQ(list->findItems("Break-Start [Lunch]", Qt::MatchExactly).size(), 1);
    EXPECT_EQ(list->findItems("Break-Start [Old shift break]", Qt::MatchExactly).size(), 0);
    return int(QDialog::Rejected);
  });
  QTest::mouseDClick(rows[1]->findChild<QLineEdit*>("2_tnakey_0"), Qt::LeftButton);
  EXPECT_EQ(dialogs.Unanswered(), 0u);

  // A ticked option is stored under its own name.
  window->CB_send_email_on_invalid_break->setChecked(true);
  EXPECT_TRUE(TAPIRegistry::GetBool(Folder, "CB_send_email_on_invalid_break"));
  QTest::keyClicks(window->E_send_email_on_invalid_break, "a@b.test");
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "E_send_email_on_invalid_break"), "a@b.test");
  // The alert's count of failed runs shows its default without storing it, and takes only a count from 1.
  auto* runs = window->SE_connection_lost_after_runs;
  EXPECT_EQ(runs->objectName(), "SE_connection_lost_after_runs");
  EXPECT_EQ(runs->text(), "3");
  EXPECT_FALSE(TAPIRegistry(Folder, true).ValueExists("SE_connection_lost_after_runs"));
  runs->selectAll();
  QTest::keyClicks(runs, "5");
  EXPECT_EQ(TAPIRegistry::GetInteger(Folder, "SE_connection_lost_after_runs"), 5);
  QTest::keyClick(runs, Qt::Key_Backspace);
  QTest::keyClicks(runs, "0");
  EXPECT_EQ(TAPIRegistry::GetInteger(Folder, "SE_connection_lost_after_runs"), 5);
  window->CB_send_email_on_connection_lost->setChecked(true);
  EXPECT_TRUE(TAPIRegistry::GetBool(Folder, "CB_send_email_on_connection_lost"));
}

TEST_F(ApplicationPageTest, FactorialUnreachableShowsOneMessageNoRowAndFillsTheOptions) {
  Configure("http://127.0.0.1:1", 3);  // nothing listens on port 1
  TAPIRegistry::SetString(Folder, "locations_not_selected_1", "2");
  Open();
  Access();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].rfind("ERROR getDeviceList:", 0), 0u) << dialogs.messages[0];
  EXPECT_TRUE(Rows().isEmpty());
  ExpectOptionsFilled();
  EXPECT_FALSE(window->LB_select_location->isEnabled());
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "locations_not_selected_1"), "2");
}

// Rows built, locations refused: the list says so (no message box at every opening), and the stored choice
// stays.
TEST_F(ApplicationPageTest, RefusedLocationsAreShownInTheListAndKeepTheStoredChoice) {
  test::Simulator factorial("factorial-sim", {"--api-key", "page-key"});
  Configure(factorial.url(), 1);
  TAPIRegistry::SetString(Folder, "locations_not_selected_1", "2");
  test::PostJson(factorial.url(), "/__sim/fail",
                 {{"count", 1}, {"status", 500}, {"body", "{}"}, {"path", "/api/2026-07-01/resources/locations/"}});
  Open();
  Access();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(Rows().size(), 1);
  ASSERT_EQ(window->LB_select_location->count(), 1);
  EXPECT_TRUE(window->LB_select_location->item(0)->text().startsWith("Factorial locations not available"));
  EXPECT_FALSE(window->LB_select_location->isEnabled());
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "locations_not_selected_1"), "2");
  ExpectOptionsFilled();
}

// A slow Factorial: the access button is disabled from its press until the page is built, a second request
// meanwhile is ignored, and each row keeps its own copy of the break configurations, so that a rebuild after a
// terminal was added leaves no row pointing into freed data.
TEST_F(ApplicationPageTest, TwoPressesWhileFactorialIsSlowBuildOneRowPerTerminal) {
  test::Simulator factorial("factorial-sim", {"--api-key", "page-key", "--reply-delay-ms", "300"});
  Configure(factorial.url(), 2);
  Open();
  QSignalSpy loaded(window.get(), &TFMain::ApplicationPageLoaded);
  QPushButton* access = test::Child<QPushButton>(window->FAppConfig, "Btn_AccesAplicacio");
  QTest::mouseClick(access, Qt::LeftButton);
  EXPECT_FALSE(access->isEnabled());
  QTest::mouseClick(access, Qt::LeftButton);
  window->FAppConfigBtn_AccesAplicacioClick();  // a request that reaches the window all the same
  ASSERT_TRUE(Arrived(loaded));
  QTest::qWait(1500);  // a second build would have come in by now
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_TRUE(access->isEnabled());
  EXPECT_EQ(Rows().size(), 2);
  EXPECT_EQ(BreakRequests(factorial.url()), 2);

  TAPIRegistry::SetString(Folder, "hanvon-api-ip-3", "10.0.0.3");
  // The earlier rows are gone, not kept: watched, since a new row may take a freed row's address.
  QList<QPointer<ui::TDeviceBlock>> before;
  for (ui::TDeviceBlock* row : Rows()) before.append(row);
  Access();
  ASSERT_EQ(Rows().size(), 3);
  EXPECT_EQ(Rows()[0]->DeviceLabel->text(), "10.0.0.1:9922 [--]");  // where the terminal is reached
  EXPECT_EQ(Rows()[2]->DeviceLabel->text(), "10.0.0.3 [--]");
  for (const QPointer<ui::TDeviceBlock>& row : before) EXPECT_TRUE(row.isNull());
  dialogs.Answer([](QDialog& d) {
    EXPECT_EQ(d.findChild<QListWidget*>("LB_ClockType")->findItems("Break-Start [Lunch]", Qt::MatchExactly).size(), 1);
    return int(QDialog::Rejected);
  });
  QTest::mouseDClick(Rows()[0]->findChild<QLineEdit*>("1_tnakey_3"), Qt::LeftButton);
  EXPECT_EQ(dialogs.Unanswered(), 0u);
}

// Closing the window while Factorial has not answered: the call is aborted within a bounded wait, nothing is
// shown afterwards, and the worker's thread has ended.
TEST_F(ApplicationPageTest, ClosingDuringAHungCallEndsAtOnceAndShowsNothing) {
  test::Simulator factorial("factorial-sim", {"--api-key", "page-key", "--reply-delay-ms", "120000"});
  Configure(factorial.url(), 1);
  Open();
  window->show();
  QSignalSpy loaded(window.get(), &TFMain::ApplicationPageLoaded);
  QTest::mouseClick(test::Child<QPushButton>(window->FAppConfig, "Btn_AccesAplicacio"), Qt::LeftButton);
  QTest::qWait(500);  // the call is under way
  ASSERT_TRUE(context->Peers.Busy());
  QElapsedTimer closing;
  closing.start();
  window->close();
  // Far below the client's own two-minute time-out: the transfer was aborted, not waited out.
  EXPECT_LT(closing.elapsed(), TPeerWorker::ShutdownWait.count() + 1000);
  EXPECT_TRUE(context->Peers.IsShutDown());
  EXPECT_TRUE(context->Peers.Shutdown(std::chrono::milliseconds(0)));  // the thread has ended
  QTest::qWait(300);
  EXPECT_EQ(loaded.count(), 0);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ApplicationPageTest, LocationsAreTickedUnlessLeftOutAndAClearedOneIsWrittenForTheService) {
  test::Simulator factorial("factorial-sim", {"--api-key", "page-key"});
  Configure(factorial.url(), 1);
  TAPIRegistry::SetString(Folder, "locations_not_selected_1", "3,9");  // 9: a location Factorial no longer has
  Open();
  Access();
  EXPECT_TRUE(dialogs.messages.empty());
  QListWidget* list = window->LB_select_location;
  ASSERT_EQ(list->count(), 3);
  const std::vector<std::pair<QString, Qt::CheckState>> shown = {
      {"Head office", Qt::Checked}, {"Warehouse", Qt::Checked}, {"Shop", Qt::Unchecked}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->item(i)->text(), shown[i].first);
    EXPECT_EQ(list->item(i)->checkState(), shown[i].second) << i;
  }
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "locations_not_selected_1"), "3,9");  // showing is not writing
  int asked = 0;
  for (const auto& request : test::GetJson(factorial.url(), "/__sim/requests"))
    asked += request.value("path", "") == "/api/2026-07-01/resources/locations/locations" &&
             request.value("query", "") == "limit=100&page=1";
  EXPECT_EQ(asked, 1);

  list->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "locations_not_selected_1"), "2,3,9");
  list->item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "locations_not_selected_1"), "2,9");
  Access();  // shown again from what was stored
  EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
}

}  // namespace
}  // namespace qta

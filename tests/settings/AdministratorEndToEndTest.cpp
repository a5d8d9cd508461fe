// An administrator's first day, all real processes: two terminals (faceid-sim) and a Factorial account
// (factorial-sim) typed into the program's widgets, the work codes shown once on the application page, the
// service created and started from the service panel, a punch on the second terminal, and the punch arriving
// in Factorial; then the service stopped from the panel, which enables the panels again.
#include <chrono>
#include <filesystem>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>

#include "common/APIRegistry.h"
#include "settings/AppConfig.h"
#include "settings/DeviceBlock.h"
#include "settings/Main.h"
#include "settings/SettingsContext.h"
#include "tests/e2e/PunchWorld.h"
#include "tests/settings/ServicePanelFixture.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

using test::Arrived;

constexpr char ApiKey[] = "first-day-key";

class AdministratorEndToEndTest : public test::ServicePanelFixture {
 protected:
  // Replaces the text of the edit bound to key, key by key as the administrator types.
  void Type(const QString& key, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(key);
    ASSERT_NE(edit, nullptr) << key.toStdString();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
  }
  // The clock-in calls that reached Factorial for the employee.
  int ClockIns(int employee) {
    int count = 0;
    for (const auto& request : test::GetJson(factorial.url(), "/__sim/requests"))
      count += request.value("path", "") == std::string(test::ShiftsPath) + "clock_in" &&
               request.value("body", "").find("\"employee_id\":" + std::to_string(employee) + ",") != std::string::npos;
    return count;
  }

  test::Simulator factorial{"factorial-sim", {"--api-key", ApiKey, "--employees", "5"}};
  test::Terminal first;
  test::Terminal second;
};

TEST_F(AdministratorEndToEndTest, TerminalsAndAccountTypedInThePunchArrivesWhileTheServiceRuns) {
  // What the program does not edit comes from the deployment's files, as the installation guide says.
  ASSERT_EQ(
      test::RunProcess({test::BinPath("qta-reg"), "import", test::SourcePath("packaging/factorial.tsv")}).exitCode, 0);
  ASSERT_EQ(
      test::RunProcess({test::BinPath("qta-reg"), "set", "QTA_LICENSE", "id_license", "sz", "FIRST-DAY"}).exitCode, 0);

  context = std::make_unique<TSettingsContext>(dialogs);
  window = std::make_unique<TFMain>(*context);
  window->show();
  TFAppConfig* frame = window->FAppConfig;
  ASSERT_EQ(test::Child<QPushButton>(frame, "Btn_Service")->text(), "Create");

  // Terminal 1 on its page, terminal 2 on the page that "+" adds.
  Type("hanvon-api-ip-1", "127.0.0.1");
  Type("hanvon-api-port-1", QString::number(first.port()));
  auto* terminals = window->findChild<QTabWidget*>("TC_hanvon");
  ASSERT_NE(terminals, nullptr);
  terminals->setCurrentIndex(terminals->indexOf(window->findChild<QWidget*>("TI_hanvon_plus")));
  Type("hanvon-api-ip-2", "127.0.0.1");
  Type("hanvon-api-port-2", QString::number(second.port()));
  Type("factorial-api-name-1", "Company");
  Type("factorial-api-url-1", QString::fromStdString(factorial.url()));
  Type("factorial-api-key-1", ApiKey);

  // The application page shows a row per terminal; its first display stores the work codes.
  QSignalSpy loaded(window.get(), &TFMain::ApplicationPageLoaded);
  QTest::mouseClick(test::Child<QPushButton>(frame, "Btn_AccesAplicacio"), Qt::LeftButton);
  ASSERT_TRUE(Arrived(loaded));
  EXPECT_EQ(window->SB_Devices->widget()->findChildren<ui::TDeviceBlock*>(Qt::FindDirectChildrenOnly).size(), 2);
  EXPECT_EQ(TAPIRegistry::GetString("QTA_TALVORA_CONF", "2_tnakey_1_url"), "in");
  QTest::mouseClick(window->imgConfig, Qt::LeftButton);
  EXPECT_EQ(window->TC->currentWidget(), window->TI_config);

  ClickService();
  EXPECT_EQ(test::Child<QLineEdit>(frame, "E_Service_Status")->text(), "Stopped");
  ClickService();
  EXPECT_EQ(test::Child<QLineEdit>(frame, "E_Service_Status")->text(), "Running");
  EXPECT_FALSE(PanelsEnabled());

  // Yesterday lies inside a terminal's first read; code 1 is a clock-in.
  second.Punch(test::At("08:00:00"), "3", "1");
  // The first punch run is due a minute after the start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (ClockIns(3) == 0 && std::chrono::steady_clock::now() < deadline) QTest::qWait(1000);
  EXPECT_EQ(ClockIns(3), 1);

  ClickService();
  EXPECT_EQ(test::Child<QLineEdit>(frame, "E_Service_Status")->text(), "Stopped");
  EXPECT_EQ(test::Child<QPushButton>(frame, "Btn_Service")->text(), "Start");
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace qta

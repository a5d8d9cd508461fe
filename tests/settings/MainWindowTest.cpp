// The window on a private hive: the first start, the window geometry, the administrator message, and the
// upgrade offer against a real cloud-sim.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimeEdit>

#include "settings/Main.h"
#include "settings/NewVersion.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/settings/FrameFixture.h"

namespace qta {
namespace {

using test::Arrived;
using test::ScriptedDialogs;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { test::OffscreenApp(); }
  // Builds the window and waits for its upgrade check to end.
  void Open() {
    context = std::make_unique<TSettingsContext>(dialogs);
    window = std::make_unique<TFMain>(*context);
    QSignalSpy checked(window->FAppConfig, &TFAppConfig::UpgradeCheckFinished);
    ASSERT_TRUE(Arrived(checked));
  }
  static void Store(const std::string& key, int value) { TAPIRegistry::SetInteger("QTA_TALVORA_CONF", key, value); }

  test::TestEnvironment env;
  test::CloudSim cloud;
  ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TFMain> window;
};

TEST_F(MainWindowTest, FirstStartOnAnEmptyHiveWritesEveryDefault) {
  Open();
  EXPECT_EQ(window->windowTitle(), "FACTORIAL To Hanvon FaceID (V.3.3.0)");
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  EXPECT_EQ(window->size(), QSize(550, 605));
  const auto& panels = window->FAppConfig->lbiSettings();
  ASSERT_EQ(panels.size(), 5u);
  for (QFrame* panel : panels) EXPECT_FALSE(panel->isHidden());
  const std::string folder = "QTA_TALVORA_CONF";
  EXPECT_EQ(TAPIRegistry::GetString(folder, "hanvon-id"), "id");
  EXPECT_EQ(TAPIRegistry::GetString(folder, "hanvon-api-ip-1"), "192.168.1.10");
  EXPECT_EQ(TAPIRegistry::GetString(folder, "hanvon-api-port-1"), "9922");
  EXPECT_EQ(TAPIRegistry::GetString(folder, "factorial-api-url-1"), deployment::Get("factorial", "base_url"));
  EXPECT_EQ(TAPIRegistry::GetInteger(folder, "refresh-punch-timer-periodically-start-time"), 0);
  EXPECT_EQ(TAPIRegistry::GetInteger(folder, "refresh-punch-timer-periodically-repetitions"), 30);
  EXPECT_EQ(TAPIRegistry::GetInteger(folder, "refresh-users-timer-periodically-repetitions"), 120);
  EXPECT_EQ(TAPIRegistry::GetString(folder, "refresh-users-timer-periodically-descripcio"), "Refresh users");
  EXPECT_EQ(window->findChild<QTabWidget*>("TC_hanvon")->tabText(0), "1 (Main Device)");
  EXPECT_EQ(window->findChild<QTabWidget*>("TC_factorial")->count(), 1);
  EXPECT_EQ(test::Child<QLineEdit>(window->FAppConfig, "E_Service_Status")->text(), "Not Exist");
  EXPECT_EQ(test::Child<QLineEdit>(window->FAppConfig, "E_Service")->text(), "TALVORA service not created.");
  EXPECT_EQ(test::Child<QPushButton>(window->FAppConfig, "Btn_Service")->text(), "Create");
  EXPECT_TRUE(test::Child<QPushButton>(window->FAppConfig, "Btn_AccesAplicacio")->isEnabled());
  EXPECT_TRUE(dialogs.messages.empty());

  window->move(12, 34);
  window->resize(500, 400);
  window->close();
  EXPECT_EQ(TAPIRegistry::GetInteger(folder, "Left"), 12);
  EXPECT_EQ(TAPIRegistry::GetInteger(folder, "Height"), 400);
  EXPECT_EQ(TAPIRegistry::GetInteger(folder, "WindowState"), 0);
}

TEST_F(MainWindowTest, AnOffScreenPositionIsResetOnThatAxisOnly) {
  struct Case {
    int left, top;
    QPoint expected;
  };
  const QRect desktop = test::OffscreenApp().primaryScreen()->availableGeometry();
  for (const Case& c : {Case{desktop.width() + 10, 20, {0, 20}}, Case{30, desktop.height() - 100, {30, 0}},
                        Case{-5, 20, {0, 20}}, Case{30, -1, {30, 0}}}) {
    Store("Left", c.left);
    Store("Top", c.top);
    Store("Width", 300);
    Store("Height", 200);
    Open();
    EXPECT_EQ(window->pos(), c.expected) << c.left << "," << c.top;
    EXPECT_EQ(window->size(), QSize(300, 200));
    window.reset();
  }
}

TEST_F(MainWindowTest, NewerVersionIsOfferedEqualIsNotUnlessAsked) {
  TAPIRegistry::SetString("QTA_TALVORA_CONF", "version", "V.3.10.0");
  QString offered;
  dialogs.Answer([&](QDialog& d) {
    offered = d.windowTitle();
    return int(QDialog::Rejected);
  });
  Open();
  EXPECT_EQ(offered, "FACTORIAL To Hanvon FaceID (V.3.3.0) -> New Version: V.3.10.0");
  window.reset();

  TAPIRegistry::SetString("QTA_TALVORA_CONF", "version", "V.3.3.0");
  Open();
  EXPECT_EQ(dialogs.shown.size(), 1u);
  dialogs.Answer([](QDialog&) { return int(QDialog::Rejected); });
  QSignalSpy checked(window->FAppConfig, &TFAppConfig::UpgradeCheckFinished);
  QTest::mouseDClick(test::Child<QLabel>(window->FAppConfig, "Img_Service"), Qt::LeftButton);
  ASSERT_TRUE(Arrived(checked));
  EXPECT_EQ(dialogs.shown.size(), 2u);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST(VersionNumberTest, ComparesNumbersNotTexts) {
  EXPECT_EQ(TUpgradeCheck::VersionNumber("V.3.10.0"), 31000);
  EXPECT_EQ(TUpgradeCheck::VersionNumber("V.3.3.0"), 30300);
  EXPECT_EQ(TUpgradeCheck::VersionNumber("V.4.0.12"), 40012);
  EXPECT_EQ(TUpgradeCheck::VersionNumber(""), 0);
}

TEST(AdministratorTest, AHiveThatCannotBeWrittenEndsTheProgramWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::TestEnvironment env;
        ::setenv("QTA_REGISTRY", "/proc/self/no-such-folder/hklm.db", 1);
        test::OffscreenApp();
        ScriptedDialogs dialogs;
        TSettingsContext context(dialogs);
        TFMain window(context);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE),
      "message: \"FACTORIAL To Hanvon FaceID\" must be executed as Administrator !");
}

}  // namespace
}  // namespace qta

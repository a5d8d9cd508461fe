// The service panel against the real service-control layer: a private hive and run folder, the service
// program placed in the current folder, qta-sc from the build.
#include <filesystem>

#include <QLineEdit>
#include <QPushButton>

#include "settings/AppConfig.h"
#include "settings/Main.h"
#include "settings/SettingsContext.h"
#include "tests/settings/ServicePanelFixture.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

namespace fs = std::filesystem;

using ServicePanelTest = test::ServicePanelFixture;

TEST_F(ServicePanelTest, CreateStartAndStop) {
  context = std::make_unique<TSettingsContext>(dialogs);
  window = std::make_unique<TFMain>(*context);
  TFAppConfig* frame = window->FAppConfig;
  ASSERT_EQ(frame->Btn_Service->text(), "Create");

  ClickService();
  EXPECT_EQ(frame->E_Service_Status->text(), "Stopped");
  EXPECT_EQ(frame->E_Service->text(), "TALVORA service has been stopped.");
  EXPECT_EQ(frame->Btn_Service->text(), "Start");
  EXPECT_TRUE(PanelsEnabled());

  ClickService();
  EXPECT_EQ(frame->E_Service_Status->text(), "Running");
  EXPECT_EQ(frame->E_Service->text(), "TALVORA service has been started.");
  EXPECT_EQ(frame->Btn_Service->text(), "Stop");
  EXPECT_FALSE(PanelsEnabled());

  ClickService();
  EXPECT_EQ(frame->E_Service_Status->text(), "Stopped");
  EXPECT_EQ(frame->Btn_Service->text(), "Start");
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_TRUE(dialogs.messages.empty());
}

// Started outside the program while the panel still shows "Stopped / Start": a click on Start reads the live
// state first and, finding the service running, does not stop it; the panel shows the truth instead. Stopped
// outside, the panel shown finds out by itself.
TEST_F(ServicePanelTest, StartAfterAnOutsideStartKeepsTheServiceRunning) {
  context = std::make_unique<TSettingsContext>(dialogs);
  window = std::make_unique<TFMain>(*context);
  TFAppConfig* frame = window->FAppConfig;
  ClickService();  // created
  ASSERT_EQ(frame->Btn_Service->text(), "Start");
  const auto started = test::RunProcess({test::BinPath("qta-sc"), "start", "QTA_TALVORA_Service"});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  // qta-sc returns while the service may still report START_PENDING; the click is made once it runs.
  ASSERT_TRUE(test::WaitFor([] {
    return test::RunProcess({test::BinPath("qta-sc"), "query", "QTA_TALVORA_Service"}).out.find("RUNNING") !=
           std::string::npos;
  }));
  ASSERT_EQ(frame->E_Service_Status->text(), "Stopped");  // not refreshed yet: no event loop ran

  QTest::mouseClick(frame->Btn_Service, Qt::LeftButton);
  EXPECT_FALSE(frame->ServiceActionRunning());
  EXPECT_EQ(frame->E_Service_Status->text(), "Running");
  EXPECT_EQ(frame->Btn_Service->text(), "Stop");
  QTest::qWait(1000);
  const std::string query = test::RunProcess({test::BinPath("qta-sc"), "query", "QTA_TALVORA_Service"}).out;
  EXPECT_NE(query.find("RUNNING"), std::string::npos) << query;

  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_EQ(test::RunProcess({test::BinPath("qta-sc"), "stop", "QTA_TALVORA_Service"}).exitCode, 0);
  for (int i = 0; i < 100 && frame->E_Service_Status->text() != "Stopped"; ++i) QTest::qWait(100);
  EXPECT_EQ(frame->E_Service_Status->text(), "Stopped");
  EXPECT_EQ(frame->Btn_Service->text(), "Start");
  EXPECT_TRUE(dialogs.messages.empty());
}

// A start that fails says why, with the reason the service-control layer recorded (qta-sc query's REASON).
TEST_F(ServicePanelTest, AFailedStartShowsTheReason) {
  context = std::make_unique<TSettingsContext>(dialogs);
  window = std::make_unique<TFMain>(*context);
  TFAppConfig* frame = window->FAppConfig;
  ClickService();  // created
  // The service started from here inherits this deployment file, which does not exist.
  test::ScopedEnv broken({{"QTA_DEPLOYMENT", env.dir().file("missing.ini")}});
  ClickService();
  EXPECT_EQ(frame->E_Service_Status->text(), "Stopped");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].find("The service could not start: "), std::string::npos) << dialogs.messages[0];
  EXPECT_NE(dialogs.messages[0].find("missing.ini"), std::string::npos) << dialogs.messages[0];
}

// Where systemd manages the services the panel shows systemd's states (a fake systemctl on PATH plays it).
TEST_F(ServicePanelTest, UnderSystemdTheButtonDrivesTheUnit) {
  const std::string units = env.dir().file("units"), state = env.dir().file("systemctl"), bin = env.dir().file("bin");
  for (const auto& dir : {units, state, bin}) fs::create_directories(dir);
  fs::create_symlink(test::SourcePath("tests/platform_service/fake-systemctl"), bin + "/systemctl");
  test::ScopedEnv systemd({{"QTA_SYSTEMD", "1"},
                           {"QTA_SYSTEMD_UNIT_DIR", units},
                           {"FAKE_SYSTEMCTL_STATE", state},
                           {"PATH", bin + ":" + ::getenv("PATH")}});
  context = std::make_unique<TSettingsContext>(dialogs);
  window = std::make_unique<TFMain>(*context);
  TFAppConfig* frame = window->FAppConfig;

  ClickService();
  EXPECT_TRUE(fs::exists(units + "/QTA_TALVORA_Service.service"));
  EXPECT_EQ(frame->E_Service_Status->text(), "Stopped");
  ClickService();
  EXPECT_EQ(frame->E_Service_Status->text(), "Running");
  EXPECT_EQ(frame->Btn_Service->text(), "Stop");
  test::WriteFile(state + "/QTA_TALVORA_Service.service.state", "ActiveState=deactivating\nSubState=stop-sigterm\n");
  frame->Btn_ServiceClick(nullptr);
  EXPECT_EQ(frame->E_Service_Status->text(), "Stop Pending");
  test::WriteFile(state + "/QTA_TALVORA_Service.service.state", "ActiveState=active\nSubState=running\n");
  frame->Btn_ServiceClick(nullptr);
  ClickService();
  EXPECT_EQ(frame->E_Service_Status->text(), "Stopped");
  EXPECT_NE(test::ReadFile(state + "/calls").find("stop QTA_TALVORA_Service.service"), std::string::npos);
  EXPECT_TRUE(dialogs.messages.empty());
  window.reset();
}

}  // namespace
}  // namespace qta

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

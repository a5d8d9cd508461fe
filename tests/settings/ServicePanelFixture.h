// The service panel against the real service-control layer: a private hive and run folder, the service program
// in a folder of its own that is the current folder when the panel creates the service, and qta-sc from the
// build on PATH.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "common/APIRegistry.h"
#include "settings/AppConfig.h"
#include "settings/FieldPanels.h"
#include "settings/Main.h"
#include "settings/ServicePanel.h"
#include "settings/SettingsContext.h"
#include "settings/TabbedSets.h"
#include "settings/UpgradeCheck.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta::test {

class ServicePanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    OffscreenApp();
    std::filesystem::create_directories(folder);
    for (const char* program : {"QTA_TALVORA", "libFaceId.so"})
      std::filesystem::create_symlink(BinPath(program), folder + "/" + program);
    savedPath = ::getenv("PATH");
    ::setenv("PATH", (std::filesystem::path(BinPath("qta-sc")).parent_path().string() + ":" + savedPath).c_str(), 1);
    savedCwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    window.reset();
    RunProcess({BinPath("qta-sc"), "stop", "QTA_TALVORA_Service"});
    std::filesystem::current_path(savedCwd);
    ::setenv("PATH", savedPath.c_str(), 1);
  }
  // Clicks the service button and waits until the panel shows the state after the action; the button is
  // disabled while the action runs.
  void ClickService() {
    TFAppConfig* frame = window->FAppConfig;
    QSignalSpy done(frame, &TFAppConfig::ServiceActionFinished);
    QTest::mouseClick(test::Child<QPushButton>(frame, "Btn_Service"), Qt::LeftButton);
    EXPECT_FALSE(test::Child<QPushButton>(frame, "Btn_Service")->isEnabled());
    ASSERT_TRUE(Arrived(done));
    EXPECT_TRUE(test::Child<QPushButton>(frame, "Btn_Service")->isEnabled());
  }
  bool PanelsEnabled() {
    for (QFrame* panel : window->FAppConfig->lbiSettings())
      if (!panel->isEnabled()) return false;
    return true;
  }

  TestEnvironment env;
  CloudSim cloud;
  std::string folder = env.dir().file("program");
  std::string savedPath;
  std::filesystem::path savedCwd;
  ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TFMain> window;
};

}  // namespace qta::test

#pragma once
// A configuration frame in a window of its own, on a private hive (no upgrade check), for the tests of the
// panels and bound fields.

#include <filesystem>
#include <memory>
#include <string>

#include <QWidget>

#include "common/APIRegistry.h"
#include "settings/AppConfig.h"
#include "settings/FieldPanels.h"
#include "settings/ServicePanel.h"
#include "settings/SettingsContext.h"
#include "settings/TabbedSets.h"
#include "settings/UpgradeCheck.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta::test {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    context = std::make_unique<TSettingsContext>(dialogs);
    window = std::make_unique<QWidget>();
    frame = new TFAppConfig(*context, window.get());
    frame->Inicialitzar(window.get(), false, nullptr);
  }
  // Shows the panels, as the window does once they are declared.
  void Show() {
    frame->VisualitzarSettings(false, false);
    window->show();
  }
  std::string Stored(const std::string& key) { return TAPIRegistry::GetString(App().AppSettingsFolder, key); }
  int StoredInteger(const std::string& key) { return TAPIRegistry::GetInteger(App().AppSettingsFolder, key); }
  void Store(const std::string& key, const std::string& value) {
    TAPIRegistry::SetString(App().AppSettingsFolder, key, value);
  }
  void StoreInteger(const std::string& key, int value) {
    TAPIRegistry::SetInteger(App().AppSettingsFolder, key, value);
  }
  template <typename T>
  T* Find(const QString& name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
  }

  TestEnvironment env;
  ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<QWidget> window;
  TFAppConfig* frame = nullptr;
};

}  // namespace qta::test

// What the settings program writes on a first start, looked at by the service's own "QTA_TALVORA check": an
// administrator opens the window on an empty store, types a terminal and an account as a new user would, opens
// the application page and closes the window. Every value written must be a name the service's catalogue knows,
// stored with the type it expects.
#include <QLineEdit>
#include <QPushButton>

#include "settings/AppConfig.h"
#include "settings/Main.h"
#include "settings/SettingsContext.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

using test::Arrived;

// The finding lines of a check's output that contain text.
std::vector<std::string> LinesWith(const std::string& out, const std::string& text) {
  std::vector<std::string> found;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

void Type(QWidget& window, const char* name, const std::string& text) {
  auto* edit = test::Child<QLineEdit>(&window, name);
  edit->clear();
  QTest::keyClicks(edit, QString::fromStdString(text));
}

TEST(FirstStartCheck, EverythingTheWindowWritesIsANameTheServiceReadsWithItsType) {
  test::OffscreenApp();
  test::TestEnvironment env;
  test::CloudSim cloud;
  test::Simulator terminal("faceid-sim");
  test::Simulator factorial("factorial-sim", {"--api-key", "first-key"});
  // What the package's install did before: the Factorial paths imported, a key of the site's own.
  ASSERT_EQ(
      test::RunProcess({test::BinPath("qta-reg"), "import", test::SourcePath("packaging/factorial.tsv")}).exitCode, 0);
  test::SetDeploymentValue(env.deploymentPath(), "crypt", "key", "Hq3vNw8Ld5Zs1Ct7");
  test::ScriptedDialogs dialogs;
  {
    TSettingsContext context(dialogs);
    TFMain window(context);
    QSignalSpy checked(window.FAppConfig, &TFAppConfig::UpgradeCheckFinished);
    ASSERT_TRUE(Arrived(checked));
    Type(window, "hanvon-api-ip-1", "127.0.0.1");
    Type(window, "hanvon-api-port-1", std::to_string(terminal.port()));
    Type(window, "factorial-api-name-1", "Company");
    Type(window, "factorial-api-url-1", factorial.url());
    Type(window, "factorial-api-key-1", "first-key");
    QSignalSpy loaded(&window, &TFMain::ApplicationPageLoaded);
    QTest::mouseClick(test::Child<QPushButton>(window.FAppConfig, "Btn_AccesAplicacio"), Qt::LeftButton);
    ASSERT_TRUE(Arrived(loaded));
    window.close();
  }
  EXPECT_TRUE(dialogs.messages.empty());

  const auto check = test::RunProcess({test::BinPath("QTA_TALVORA"), "check"});
  EXPECT_TRUE(LinesWith(check.out, "is not a name the product reads").empty()) << check.out;
  EXPECT_TRUE(LinesWith(check.out, "is stored with the wrong type").empty()) << check.out;
  // The terminal and the account typed answer, and nothing else is amiss.
  EXPECT_EQ(check.out, "all is well\n") << check.err;
  EXPECT_EQ(check.exitCode, 0);
}

}  // namespace
}  // namespace qta

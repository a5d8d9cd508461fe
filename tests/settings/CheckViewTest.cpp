// The check view on a real hive, deployment file and simulators: a sound site is all well, and planted faults are
// listed with what to do, exactly as "QTA_TALVORA check" prints them and in its order; the window stays free
// while the probes talk to the peers.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <memory>
#include <sstream>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "settings/CheckView.h"
#include "settings/SettingsContext.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

constexpr char ApiKey[] = "check-key";

struct Row {
  std::string subject, problem, todo;
  std::string Line() const { return subject + ": " + problem + " -> " + todo; }
};

class CheckViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    // A sound site: the deployment's Factorial paths and a key of its own, a terminal that answers with a
    // meaning for work code 0, the identity type of new users, and an account whose key Factorial knows.
    ASSERT_EQ(
        test::RunProcess({test::BinPath("qta-reg"), "import", test::SourcePath("packaging/factorial.tsv")}).exitCode,
        0);
    test::SetDeploymentValue(env.deploymentPath(), "crypt", "key", "Hq3vNw8Ld5Zs1Ct7");
    Set(keys::TerminalIp(1), "127.0.0.1");
    Set(keys::TerminalPort(1), std::to_string(terminal.port()));
    Set(keys::TerminalType(1), "F710-Alg-26");
    Set(keys::TnaKeyUrl(1, 0), "io");
    TAPIRegistry::SetInteger(Folder(), keys::IdentityTypeForNewUser, 1);
    Set(keys::AccountName(1), "Main");
    Set(keys::AccountUrl(1), factorial.url());
    Set(keys::AccountApiKey(1), TCrypt::EncodeSecret(ApiKey));
    context = std::make_unique<TSettingsContext>(dialogs);
    view = std::make_unique<TCheckView>(*context, Folder());
  }
  static std::string Folder() { return App().AppSettingsFolder; }
  static void Set(std::string_view key, const std::string& value) { TAPIRegistry::SetString(Folder(), key, value); }

  // Clicks Check: busy at once (the window's thread goes on), and usable again with the result.
  void Check() {
    QSignalSpy finished(view.get(), &TCheckView::CheckFinished);
    QTest::mouseClick(view->B_check, Qt::LeftButton);
    EXPECT_FALSE(view->B_check->isEnabled());
    EXPECT_FALSE(view->PB_checking->isHidden());
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(test::Arrived(finished));
    EXPECT_TRUE(view->B_check->isEnabled());
    EXPECT_TRUE(view->PB_checking->isHidden());
  }
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (int i = 0; i < view->TV_findings->rowCount(); ++i) {
      auto text = [&](int column) { return view->TV_findings->item(i, column)->text().toStdString(); };
      rows.push_back({text(0), text(1), text(2)});
    }
    return rows;
  }
  // The lines "QTA_TALVORA check" prints on the same settings.
  static std::vector<std::string> CommandLines() {
    const test::ProcessResult check = test::RunProcess({test::BinPath("QTA_TALVORA"), "check"});
    std::vector<std::string> lines;
    std::istringstream out(check.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

  test::TestEnvironment env;
  test::CloudSim cloud;
  test::Simulator terminal{"faceid-sim"};
  test::Simulator factorial{"factorial-sim", {"--api-key", ApiKey}};
  test::ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TCheckView> view;
};

TEST_F(CheckViewTest, ASoundSiteIsAllWell) {
  Check();
  EXPECT_EQ(view->L_check_result->text(), "All is well: no finding.");
  EXPECT_EQ(view->TV_findings->rowCount(), 0);
  EXPECT_EQ(CommandLines(), std::vector<std::string>{"all is well"});
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CheckViewTest, PlantedFaultsAreListedWithWhatToDoAsTheCommandListsThem) {
  // A value stored with the wrong type, a misspelt name and a terminal where nobody listens.
  Set(keys::IdentityTypeForNewUser, "1");
  Set("hanvon-api-prot-1", "9922");
  std::string deadPort;
  {
    const test::Simulator gone("faceid-sim");
    deadPort = std::to_string(gone.port());
  }
  Set(keys::TerminalIp(2), "127.0.0.1");
  Set(keys::TerminalPort(2), deadPort);
  Set(keys::TerminalType(2), "F710-Alg-26");
  Set(keys::TnaKeyUrl(2, 0), "io");
  Check();

  const std::vector<Row> rows = Rows();
  std::vector<std::string> lines(rows.size());
  std::transform(rows.begin(), rows.end(), lines.begin(), [](const Row& row) { return row.Line(); });
  EXPECT_EQ(lines, CommandLines());
  EXPECT_EQ(view->L_check_result->text(), QString::number(rows.size()) + " findings:");

  struct Expected {
    std::string subject, problemStart, todoStart;
  };
  const std::vector<Expected> expected{
      {"CBX_identity_type_for_new_user", "is stored with the wrong type",
       "qta-reg set QTA_TALVORA_CONF CBX_identity_type_for_new_user dword VALUE"},
      {"hanvon-api-prot-1", "is not a name the product reads (misspelt?)", "see qta-reg keys for the right name"},
      {"terminal 2 (127.0.0.1:" + deadPort + ")", "cannot be reached: ",
       "check that it is on the network, and hanvon-api-ip-2 and hanvon-api-port-2 in QTA_TALVORA_CONF"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.subject);
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.subject == e.subject; });
    ASSERT_NE(found, rows.end());
    EXPECT_TRUE(found->problem.starts_with(e.problemStart)) << found->problem;
    EXPECT_TRUE(found->todo.starts_with(e.todoStart)) << found->todo;
  }
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.subject.starts_with("terminal"); }),
            1);

  // A finding copied is the command's line, ready to paste.
  view->TV_findings->selectRow(0);
  view->CopySelected();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), lines.front());

  // Put right, the next check clears the list.
  TAPIRegistry::SetInteger(Folder(), keys::IdentityTypeForNewUser, 1);
  TAPIRegistry::DelValue(Folder(), "hanvon-api-prot-1");
  Set(keys::TerminalPort(2), std::to_string(terminal.port()));
  Check();
  EXPECT_EQ(view->L_check_result->text(), "All is well: no finding.");
  EXPECT_EQ(view->TV_findings->rowCount(), 0);
}

}  // namespace
}  // namespace qta

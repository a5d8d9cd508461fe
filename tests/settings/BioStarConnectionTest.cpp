// BioStar mode of the frame against a real biostar-sim: the login from the stored keys, what a good login
// stores, an unavailable server, and the user-group tree.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "common/Crypt.h"
#include "settings/AppConfig.h"
#include "settings/SettingsContext.h"
#include "tests/biostar/SimFixture.h"
#include "tests/settings/SettingsFixture.h"

namespace qta {
namespace {

using biostar_test::SimFixture;
using test::Arrived;

// Drives the settings frame in BioStar mode against a simulated server. SetUp stores the server's
// address and the user, each test adds the password it wants to try, and Open then builds the
// frame and waits for its login. The tests read the outcome from the widgets and from the same
// registry folder. The password has to be stored before Open, because the login takes its
// credentials from the stored keys.
class BioStarConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    Store("qta-api-protocol", "http");
    Store("qta-api-ip", "127.0.0.1");
    Store("qta-api-port", sim.port());
    Store("qta-userid", SimFixture::kLogin);
  }
  // Initialises a frame in BioStar mode and waits for its login.
  bool Open() {
    context = std::make_unique<TSettingsContext>(dialogs);
    window = std::make_unique<QWidget>();
    frame = new TFAppConfig(*context, window.get());
    // The spy is attached before the frame is initialised, so a login result that comes early is
    // still recorded.
    QSignalSpy login(frame, &TFAppConfig::LoginFinished);
    EXPECT_FALSE(frame->Inicialitzar(window.get(), true, 550, 605, nullptr));
    frame->API_Multi_APIurl("ep", "Endpoints", "info");
    EXPECT_TRUE(Arrived(login));
    // If no result arrived in time the spy is empty, so the count is checked before front() is
    // read and Open returns false.
    return login.count() > 0 && login.front().front().toBool();
  }
  static void Store(const std::string& key, const std::string& value) {
    TAPIRegistry::SetString("QTA_TALVORA_CONF", key, value);
  }
  static std::string Stored(const std::string& key) { return TAPIRegistry::GetString("QTA_TALVORA_CONF", key); }

  // Members are destroyed in reverse order: the window goes before the context its frame was built
  // on, and the simulator and the environment outlast them all.
  test::TestEnvironment env;
  SimFixture sim;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<QWidget> window;
  TFAppConfig* frame = nullptr;
};

TEST_F(BioStarConnectionTest, AGoodLoginIsStoredAndOpensTheUserGroups) {
  Store("qta-password", TCrypt::EncodeSecret(SimFixture::kPassword));
  Store("ep-api-url-1", "https://punch.test");
  ASSERT_TRUE(Open());
  EXPECT_EQ(frame->L_qta_api_header->text(), "BIOSTAR2 API COMMUNICATION");
  EXPECT_TRUE(frame->Btn_AccesAplicacio->isEnabled());
  EXPECT_EQ(Stored("qta-api-url"), "http://127.0.0.1:" + sim.port() + "/api/");
  // This address shares only the host with the one above: it ends in port 3000, not in the
  // simulator's port.
  EXPECT_EQ(Stored("qta-api-ta-url"), "http://127.0.0.1:3000/tna/");
  EXPECT_EQ(TCrypt::DecodeSecret(Stored("qta-password")), SimFixture::kPassword);
  EXPECT_TRUE(frame->E_qta_password->text().isEmpty());

  auto* tree = window->findChild<QTreeWidget*>("ep-usergroups-1");
  ASSERT_NE(tree, nullptr);
  // The key is the tree's name followed by the group's id. Storing false before the refresh makes
  // Sales appear unchecked, and checking it below must turn the same key to true.
  TAPIRegistry::SetBool("QTA_TALVORA_CONF", "ep-usergroups-1-1001", false);
  QSignalSpy idle(&frame->Peers(), &TPeerWorker::Idle);
  QTest::mouseClick(window->findChild<QPushButton*>("refreshtoolbutton_ep-usergroups-1"), Qt::LeftButton);
  ASSERT_TRUE(Arrived(idle));
  ASSERT_GT(tree->topLevelItemCount(), 0);
  const QList<QTreeWidgetItem*> sales = tree->findItems("Sales", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(sales.size(), 1);
  EXPECT_EQ(sales.front()->checkState(0), Qt::Unchecked);
  EXPECT_NE(sales.front()->parent(), nullptr);  // nested under its parent group
  sales.front()->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(TAPIRegistry::GetBool("QTA_TALVORA_CONF", "ep-usergroups-1-1001"));
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(BioStarConnectionTest, ARefusedLoginHidesThePanels) {
  Store("qta-password", TCrypt::EncodeSecret("wrong"));
  EXPECT_FALSE(Open());
  EXPECT_EQ(frame->L_qta_api_header->text(), "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
  EXPECT_FALSE(frame->Btn_AccesAplicacio->isEnabled());
  EXPECT_TRUE(frame->P_service->isHidden());
  for (QFrame* panel : frame->lbiSettings()) EXPECT_TRUE(panel->isHidden());
  // The address is stored by a good login only, so after a refusal it is still empty.
  EXPECT_EQ(Stored("qta-api-url"), "");
}

}  // namespace
}  // namespace qta

// The Test button of a Factorial account page against factorial-sim: a refused token walks through the
// new-token dialog and the authorization-code grant; cancelling it leaves "Nok".
#include <regex>

#include <httplib.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/Main.h"
#include "settings/PeerWorker.h"
#include "settings/SettingsContext.h"
#include "tests/cloud/CloudSimFixture.h"
#include "tests/settings/SettingsFixture.h"

namespace qta {
namespace {

using test::Arrived;
using test::ScriptedDialogs;

const std::string Folder = "QTA_TALVORA_CONF";
const std::string ClientId = "client-id-4711";
const std::string RedirectUri = "https://example.com/oauth/callback";

class FactorialAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    TAPIRegistry::SetString(Folder, "factorial-api-name-1", "Company");
    TAPIRegistry::SetString(Folder, "factorial-api-url-1", factorial.url());
    TAPIRegistry::SetString(Folder, "factorial-api-access-token-1", "stale-token-never-issued");
    TAPIRegistry::SetString(Folder, std::string(keys::OAuth2ClientId), TCrypt::EncodeSecret(ClientId));
    TAPIRegistry::SetString(Folder, std::string(keys::OAuth2ClientSecret), TCrypt::EncodeSecret("client-secret-93"));
    TAPIRegistry::SetString(Folder, std::string(keys::OAuth2RedirectUri), RedirectUri);
    context = std::make_unique<TSettingsContext>(dialogs);
    window = std::make_unique<TFMain>(*context);
    QSignalSpy checked(window->FAppConfig, &TFAppConfig::UpgradeCheckFinished);
    ASSERT_TRUE(Arrived(checked));
    test = window->findChild<QPushButton*>("factorial_test_1");
    ASSERT_NE(test, nullptr);
  }
  void ClickTest() {
    QSignalSpy finished(window.get(), &TFMain::VerificationFinished);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(Arrived(finished));
  }
  // What the administrator does: opens the URL of the dialog's last line and copies the code shown there.
  std::string CodeFromAuthorizePage(const QString& message) {
    const std::string url = message.split("\n").last().trimmed().toStdString();
    EXPECT_EQ(url.rfind(factorial.url() + "/oauth/authorize?client_id=" + ClientId, 0), 0u) << url;
    httplib::Client client(factorial.url());
    auto page = client.Get(url.substr(factorial.url().size()));
    std::smatch code;
    const std::string html = page ? page->body : "";
    EXPECT_TRUE(std::regex_search(html, code, std::regex("id=\"authorization-code\">([A-Za-z0-9]+)<"))) << html;
    return code.size() > 1 ? code[1].str() : "";
  }

  test::TestEnvironment env;
  test::CloudSim cloud;
  test::Simulator factorial{
      "factorial-sim", {"--client-id", ClientId, "--client-secret", "client-secret-93", "--redirect-uri", RedirectUri}};
  ScriptedDialogs dialogs;
  std::unique_ptr<TSettingsContext> context;
  std::unique_ptr<TFMain> window;
  QPushButton* test = nullptr;
};

TEST_F(FactorialAccountTest, RefusedTokenIsRenewedWithTheCodeFromTheAuthorizePage) {
  EXPECT_EQ(test->text(), "Test");
  EXPECT_EQ(test->geometry(), QRect(416, 29, 30, 22));
  dialogs.Answer([this](QDialog& d) {
    EXPECT_EQ(d.findChild<QLineEdit*>("E_Account_Name")->text(), "Account 1");
    EXPECT_EQ(d.size(), QSize(408, 228));
    const std::string code = CodeFromAuthorizePage(d.findChild<QPlainTextEdit*>("M_NewToken")->toPlainText());
    QTest::keyClicks(d.findChild<QLineEdit*>("E_NewToken_Code"), QString::fromStdString(code));
    return int(QDialog::Accepted);
  });
  ClickTest();
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"OAuth2 - New Token for Account \"Account 1\""}));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].rfind("TOKEN CREATED AT ", 0), 0u) << dialogs.messages[0];
  EXPECT_EQ(test->text(), "Ok");
  const std::string access = TAPIRegistry::GetString(Folder, "factorial-api-access-token-1");
  EXPECT_NE(access, "stale-token-never-issued");
  EXPECT_EQ(dialogs.messages[0].find(access), std::string::npos);  // the token itself is never shown
  EXPECT_FALSE(TAPIRegistry::GetString(Folder, "factorial-api-refresh-token-1").empty());
}

TEST_F(FactorialAccountTest, CancelledOrRefusedCodeLeavesNok) {
  dialogs.Answer([](QDialog&) { return int(QDialog::Rejected); });
  ClickTest();
  EXPECT_EQ(test->text(), "Nok");
  EXPECT_TRUE(dialogs.messages.empty());

  dialogs.Answer([](QDialog& d) {
    QTest::keyClicks(d.findChild<QLineEdit*>("E_NewToken_Code"), "not-a-code");
    return int(QDialog::Accepted);
  });
  ClickTest();
  EXPECT_EQ(test->text(), "Nok");
  EXPECT_EQ(dialogs.messages.size(), 1u);  // the refusal
  EXPECT_EQ(TAPIRegistry::GetString(Folder, "factorial-api-access-token-1"), "stale-token-never-issued");
}

// An API-key account that Factorial refuses is told so, with the HTTP status; no token dialog is offered, since
// no authorization code mends an API key.
TEST_F(FactorialAccountTest, ARefusedApiKeyIsSaidSoWithoutTheTokenDialog) {
  test::Simulator keyed("factorial-sim", {"--api-key", "the-right-key"});
  TAPIRegistry::SetString(Folder, "factorial-api-url-1", keyed.url());
  TAPIRegistry::SetString(Folder, "factorial-api-key-1", TCrypt::EncodeSecret("a-wrong-key"));
  ClickTest();
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // The client's own renewal attempt is what reports the 401 here; the message names the key and the account.
  EXPECT_EQ(dialogs.messages[0].rfind("Factorial refused the API key of account 1", 0), 0u) << dialogs.messages[0];
  EXPECT_EQ(test->text(), "Nok");
}

// The access button: when the account list cannot be read, a new code is asked for and the click runs again.
TEST_F(FactorialAccountTest, AccessFailureAsksForANewCodeAndRunsTheClickAgain) {
  TAPIRegistry::SetInteger(Folder, "factorial-api-name-1", 5);  // not a text: the account list fails
  dialogs.Answer([this](QDialog& d) {
    const QString message = d.findChild<QPlainTextEdit*>("M_NewToken")->toPlainText();
    EXPECT_TRUE(message.contains("factorial-api-name-1")) << message.toStdString();
    const std::string code = CodeFromAuthorizePage(message);
    QTest::keyClicks(d.findChild<QLineEdit*>("E_NewToken_Code"), QString::fromStdString(code));
    return int(QDialog::Accepted);
  });
  dialogs.Answer([](QDialog&) { return int(QDialog::Rejected); });  // the second run fails alike: cancelled
  QSignalSpy idle(&window->FAppConfig->Peers(), &TPeerWorker::Idle);
  QSignalSpy loaded(window.get(), &TFMain::ApplicationPageLoaded);
  QTest::mouseClick(window->FAppConfig->Btn_AccesAplicacio, Qt::LeftButton);
  ASSERT_TRUE(Arrived(idle));
  EXPECT_EQ(dialogs.Unanswered(), 0u);
  EXPECT_EQ(dialogs.shown.size(), 2u);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].rfind("TOKEN CREATED AT ", 0), 0u);
  EXPECT_EQ(loaded.count(), 0);
  EXPECT_NE(TAPIRegistry::GetString(Folder, "factorial-api-access-token-1"), "stale-token-never-issued");
}

}  // namespace
}  // namespace qta

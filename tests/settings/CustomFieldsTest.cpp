// The BioStar 2 custom-field lists of a Factorial account page against a real biostar-sim: a field added from
// the server's list and deleted again (also through a session the server forgot), stored fields looked up when
// the page is built, and a server that cannot be asked.
#include <QComboBox>
#include <QPushButton>

#include "common/Crypt.h"
#include "settings/ComboBoxInternalLink.h"
#include "settings/WindowToGetString.h"
#include "tests/biostar/SimFixture.h"
#include "tests/settings/FrameFixture.h"

namespace qta {
namespace {

using biostar_test::SimFixture;

class CustomFieldsTest : public test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    StoreServer("http://127.0.0.1:" + sim.port() + "/api/");
  }
  void StoreServer(const std::string& url) {
    Store("qta-api-url", url);
    Store("qta-userid", SimFixture::kLogin);
    Store("qta-password", TCrypt::EncodeSecret(SimFixture::kPassword));
  }
  void Build() {
    frame->API_Multi_OAuth2("factorial", "Accounts", nullptr, "https://api.example.test", false);
    Show();
  }
  // Runs the event loop until the worker has finished what is queued.
  void Settle() {
    if (frame->Peers().Pending() == 0) return;
    QSignalSpy idle(&frame->Peers(), &TPeerWorker::Idle);
    ASSERT_TRUE(test::Arrived(idle));
  }
  bool Exists(const std::string& key) {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    return reg.ValueExists(key);
  }
  // Picks the named item in the next list dialog, recording the items it offered.
  void Choose(const QString& name) {
    dialogs.Answer([this, name](QDialog& dialog) {
      auto* list = dialog.findChild<QComboBox*>();
      for (int i = 0; list && i < list->count(); ++i) offered << list->itemText(i);
      if (list) list->setCurrentIndex(list->findText(name));
      return QDialog::Accepted;
    });
  }

  SimFixture sim;
  QStringList offered;
};

TEST_F(CustomFieldsTest, AFieldAddedFromTheServerIsStoredMappedAndDeletedAgain) {
  Build();
  auto* del = Find<QPushButton>("factorial_cuf_del_1");
  EXPECT_EQ(del->x(), 156);
  Choose("Cost centre");
  QTest::mouseClick(Find<QPushButton>("factorial_cuf_add_1"), Qt::LeftButton);
  Settle();
  EXPECT_EQ(offered, QStringList({"Badge", "Cost centre"}));
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"New Biostar Custom User Field"});
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_name"), "Cost centre");
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_id"), "2");
  EXPECT_TRUE(dialogs.messages.empty());

  auto* list = Find<TComboBoxInternalLink>("factorial_field_1_1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->x(), 156);
  EXPECT_EQ(list->etiqueta->text(), "to \"Cost centre\"");
  EXPECT_EQ(list->currentText(), "<none>");
  EXPECT_TRUE(Exists("factorial_field_1_1"));
  EXPECT_EQ(del->x(), 296);
  list->setCurrentIndex(list->findText("Company Identifier"));
  EXPECT_EQ(Stored("factorial_field_1_1"), "company_identifier");

  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(window->findChild<TComboBoxInternalLink*>("factorial_field_1_1"), nullptr);
  EXPECT_EQ(del->x(), 156);
  EXPECT_FALSE(Exists("factorial_field_1_1_qta_custom_field_name"));
  EXPECT_FALSE(Exists("factorial_field_1_1"));
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_id"), "2");
  QTest::mouseClick(del, Qt::LeftButton);  // nothing left to delete: the add button stays
  EXPECT_EQ(del->x(), 156);

  // A session the server has forgotten (as after its restart) is replaced by a new login.
  httplib::Client server("127.0.0.1", std::stoi(sim.port()));
  // The session is the client's, read where the client lives.
  std::string session;
  QSignalSpy asked(&frame->Peers(), &TPeerWorker::Idle);
  frame->Peers().Run(
      frame, [&session](TPeerClients& peers) { session = peers.BioStar.bs_session_id(); }, nullptr);
  ASSERT_TRUE(test::Arrived(asked));
  ASSERT_TRUE(server.Post("/api/logout", {{"bs-session-id", session}}, "", "application/json"));
  Choose("Badge");
  QTest::mouseClick(Find<QPushButton>("factorial_cuf_add_1"), Qt::LeftButton);
  Settle();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_name"), "Badge");
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_id"), "1");
  QTest::mouseClick(del, Qt::LeftButton);

  // The next start shows no custom-field list.
  window = std::make_unique<QWidget>();
  frame = new TFAppConfig(*context, window.get());
  frame->Inicialitzar(window.get(), false, 550, 605, nullptr);
  Build();
  EXPECT_EQ(window->findChild<TComboBoxInternalLink*>("factorial_field_1_1"), nullptr);
  EXPECT_EQ(Find<QPushButton>("factorial_cuf_del_1")->x(), 156);
}

TEST_F(CustomFieldsTest, StoredFieldsAreLookedUpWhenThePageIsBuilt) {
  Store("factorial_field_1_1_qta_custom_field_name", "badge");
  Store("factorial_field_1_1", "id");
  Store("factorial_field_2_1_qta_custom_field_name", "Shoe size");
  Store("factorial_field_2_1_qta_custom_field_id", "9");
  Build();
  Settle();
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_id"), "1");  // letter case ignored
  EXPECT_EQ(Stored("factorial_field_2_1_qta_custom_field_id"), "");
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Biostar 2 \"Custom User Fields\" ERRORS\r\n\r\n"
                                                       "\"Field \"Shoe size\" doesn't exist\r\n"});
  auto* first = Find<TComboBoxInternalLink>("factorial_field_1_1");
  auto* second = Find<TComboBoxInternalLink>("factorial_field_2_1");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->currentText(), "Factorial Id.");
  EXPECT_EQ(second->x(), 296);
  EXPECT_EQ(second->anterior.data(), first);
  EXPECT_EQ(Find<QPushButton>("factorial_cuf_del_1")->x(), 436);
}

TEST_F(CustomFieldsTest, AnUnreachableServerStoresNothing) {
  int closed = 0;  // a port nobody listens on any more
  {
    test::LoopbackListener listener;
    closed = listener.port();
  }
  StoreServer("http://127.0.0.1:" + std::to_string(closed) + "/api/");
  Store("factorial_field_1_1_qta_custom_field_name", "Badge");
  Store("factorial_field_1_1_qta_custom_field_id", "1");
  Build();
  Settle();
  EXPECT_TRUE(dialogs.messages.empty());  // the build looks up quietly
  EXPECT_EQ(Stored("factorial_field_1_1_qta_custom_field_id"), "1");

  QTest::mouseClick(Find<QPushButton>("factorial_cuf_add_1"), Qt::LeftButton);
  Settle();
  EXPECT_EQ(dialogs.messages.size(), 1U);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_FALSE(Exists("factorial_field_2_1_qta_custom_field_name"));
  EXPECT_EQ(Find<QPushButton>("factorial_cuf_del_1")->x(), 296);
}

}  // namespace
}  // namespace qta

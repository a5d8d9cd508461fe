// The small dialogs: typed and list forms of TFGetString, the language lines, placeholders and link of
// TFNewVersion, and URL decoding.
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrl>

#include "common/APIRegistry.h"
#include "settings/NewVersion.h"
#include "settings/WindowToGetString.h"
#include "settings/apiNetEncoding.h"
#include "tests/settings/SettingsFixture.h"

namespace qta {
namespace {

using test::ScriptedDialogs;

class SmallDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 1, AppKind::Settings);
  }
  ScriptedDialogs dialogs;
};

// Records the URLs the desktop is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
  std::vector<QString> opened;

 public slots:
  void Open(const QUrl& url) { opened.push_back(url.toString()); }
};

TEST_F(SmallDialogsTest, TypedFormRefusesBlankText) {
  dialogs.Answer([](QDialog& d) {
    d.findChild<QLineEdit*>("E_string")->setText("   ");
    return int(QDialog::Accepted);
  });
  dialogs.Answer([](QDialog& d) {
    auto* edit = d.findChild<QLineEdit*>("E_string");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->placeholderText(), "prompt");
    QTest::keyClicks(edit, " x ");
    return int(QDialog::Accepted);
  });
  QString text;
  ASSERT_TRUE(TFGetString::Execute(dialogs, nullptr, "Caption", text, "prompt", true));
  EXPECT_EQ(text, "    x ");  // as typed, not trimmed
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Caption", "Caption"}));

  dialogs.Answer([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_FALSE(TFGetString::Execute(dialogs, nullptr, "Caption", text, "", false));
}

TEST_F(SmallDialogsTest, ListFormRefusesNoSelection) {
  dialogs.Answer([](QDialog& d) {
    auto* list = d.findChild<QComboBox*>("CB_string");
    EXPECT_FALSE(d.findChild<QLineEdit*>("E_string")->isVisibleTo(&d));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), -1);
    return int(QDialog::Accepted);
  });
  dialogs.Answer([](QDialog& d) {
    d.findChild<QComboBox*>("CB_string")->setCurrentIndex(1);
    return int(QDialog::Accepted);
  });
  QString text;
  ASSERT_TRUE(TFGetString::ExecuteComboBox(dialogs, nullptr, "Pick", text, "A;B;C;"));
  EXPECT_EQ(text, "B");
  EXPECT_EQ(dialogs.Unanswered(), 0u);

  dialogs.Answer([](QDialog& d) {
    EXPECT_EQ(d.findChild<QComboBox*>("CB_string")->count(), 3);  // the empty middle piece is an item
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(TFGetString::ExecuteComboBox(dialogs, nullptr, "Pick", text, "A;;C"));
}

TEST_F(SmallDialogsTest, NewVersionShowsTheLanguageLineAndOpensTheLink) {
  UrlCatcher catcher;
  QString memo, caption;
  dialogs.Answer([&](QDialog& d) {
    memo = d.findChild<QPlainTextEdit*>("M_NewVersion")->toPlainText();
    caption = d.windowTitle();
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(TFNewVersion::Execute(dialogs, nullptr, "V.3.4.0",
                                    "[ENG]New version %s\r\n[SPA]Nueva version %s\r\nSee [https://example.test/dl]",
                                    "SPA"));
  EXPECT_EQ(memo, "Nueva version V.3.4.0\nSee [https://example.test/dl]");
  EXPECT_EQ(caption, "FACTORIAL To Hanvon FaceID (V.3.3.0) -> New Version: V.3.4.0");
  EXPECT_EQ(catcher.opened, (std::vector<QString>{"https://example.test/dl"}));

  // No tags, no link, no language: every line, both placeholders, nothing opened.
  dialogs.Answer([&](QDialog& d) {
    memo = d.findChild<QPlainTextEdit*>("M_NewVersion")->toPlainText();
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(TFNewVersion::Execute(dialogs, nullptr, "V.3.4.0", "", ""));
  EXPECT_EQ(memo,
            "Version V.3.4.0 is available for \"FACTORIAL To Hanvon FaceID\".\nDo you want to upgrade your license?");
  EXPECT_EQ(catcher.opened.size(), 1u);

  dialogs.Answer([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_FALSE(TFNewVersion::Execute(dialogs, nullptr, "V.3.4.0", "[https://example.test/x]", "ENG"));
  EXPECT_EQ(catcher.opened.size(), 1u);
}

TEST_F(SmallDialogsTest, UrlDecode) {
  EXPECT_EQ(TAPINetEncoding::URLDecode("It%26%2339%3Bs%20new%C3%A9"), QString::fromUtf8("It's new\u00e9"));
  // A "%" without two hex digits after it stays as it is, and the escapes around it are decoded.
  for (const auto& [encoded, decoded] : std::vector<std::pair<QString, QString>>{
           {"100%", "100%"}, {"%s%20is%20%s", "%s is %s"}, {"%zz%41%4", "%zzA%4"}, {"%%41", "%A"}})
    EXPECT_EQ(TAPINetEncoding::URLDecode(encoded), decoded) << encoded.toStdString();
  EXPECT_THROW(TAPINetEncoding::URLDecode("%C3"), std::runtime_error);
  // An undecodable upgrade text is shown as it came.
  QString memo;
  dialogs.Answer([&](QDialog& d) {
    memo = d.findChild<QPlainTextEdit*>("M_NewVersion")->toPlainText();
    return int(QDialog::Rejected);
  });
  TFNewVersion::Execute(dialogs, nullptr, "V.3.4.0", "50% off %s", "ENG");
  EXPECT_EQ(memo, "50% off V.3.4.0");
}

}  // namespace
}  // namespace qta

#include "SmallDialogsTest.moc"

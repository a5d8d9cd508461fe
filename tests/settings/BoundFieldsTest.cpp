// Bound fields and the simple panels: what a build shows and writes, and what a change stores.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimeEdit>

#include "common/Crypt.h"
#include "settings/EditNumeric.h"
#include "tests/settings/FrameFixture.h"

namespace qta {
namespace {

using BoundFieldsTest = test::FrameTest;

// Times are stored as whole minutes: 90 is shown as 01:30, and 02:15 is stored as 2 * 60 + 15 =
// 135. A stored value wins over the default, so the start of refresh-users stays 90 although its
// default is 00:00.
TEST_F(BoundFieldsTest, TimeFieldsStoreMinutesAndKeepTheMinimum) {
  StoreInteger("refresh-users-timer-periodically-start-time", 90);
  frame->Fields().TimerPeriodically_Afegir("refresh-users", "Refresh users", 2, 0, false, "", false, 0, 0);
  frame->Fields().TimerPeriodically_Afegir("refresh-punch", "Refresh punch", 0, 30, true, "punch-enabled", true, 0, 0);
  Show();
  auto* start = Find<QTimeEdit>("refresh-users-timer-periodically-start-time");
  EXPECT_EQ(start->text(), "01:30");
  EXPECT_EQ(StoredInteger("refresh-users-timer-periodically-start-time"), 90);
  start->setTime(QTime(2, 15));
  EXPECT_EQ(StoredInteger("refresh-users-timer-periodically-start-time"), 135);
  // Missing keys take the defaults, written at once, the 00:00 start included.
  EXPECT_EQ(StoredInteger("refresh-users-timer-periodically-repetitions"), 120);
  EXPECT_EQ(StoredInteger("refresh-punch-timer-periodically-start-time"), 0);
  EXPECT_EQ(StoredInteger("refresh-punch-timer-periodically-repetitions"), 30);
  EXPECT_TRUE(TAPIRegistry::GetBool(App().AppSettingsFolder, "punch-enabled"));
  EXPECT_EQ(Stored("refresh-punch-timer-periodically-descripcio"), "Refresh punch");

  auto* repeat = Find<QTimeEdit>("refresh-punch-timer-periodically-repetitions");
  // A repetition of zero is not accepted: 00:00 is raised to the minimum of 00:01, and the raised
  // value 1 is what gets stored.
  repeat->setTime(QTime(0, 0));
  EXPECT_EQ(repeat->text(), "00:01");
  EXPECT_EQ(StoredInteger("refresh-punch-timer-periodically-repetitions"), 1);

  frame->Fields().TimerRepeatedly_Afegir("sync", "Sync", 0, 0);
  // The default of 0 hours and 0 minutes meets the same minimum while the field is being built, so
  // 1 is written without any user input.
  EXPECT_EQ(StoredInteger("sync-timer-repeatedly-frequency"), 1);
  EXPECT_EQ(Stored("sync-timer-repeatedly-descripcio"), "Sync");
}

TEST_F(BoundFieldsTest, PasswordFieldShowsClearTextAndStoresItScrambled) {
  frame->Fields().API_Field("secret-key", "Secret", "", true);
  Show();
  auto* edit = Find<QLineEdit>("secret-key");
  EXPECT_EQ(edit->property("tag").toInt(), 1);
  // Typed as key events, so the field's own change handling does the storing; the test never saves
  // explicitly.
  QTest::keyClicks(edit, "s3cret");
  const std::string stored = Stored("secret-key");
  EXPECT_NE(stored, "s3cret");
  EXPECT_EQ(TCrypt::DecodeSecret(stored), "s3cret");
  // The first secret brings the deployment key's check value, as qta-reg stores it.
  EXPECT_EQ(TCrypt::DecodeSecret(Stored("crypt-check")), TCrypt::KeyCheckText);

  // A rebuild shows the clear text and writes nothing.
  auto window2 = std::make_unique<QWidget>();
  // The second frame shares the context but has its own window, so the lookup by name below finds
  // the new field and not the first one.
  auto* frame2 = new TFAppConfig(*context, window2.get());
  frame2->Fields().API_Field("secret-key", "Secret", "", true);
  EXPECT_EQ(window2->findChild<QLineEdit*>("secret-key")->text(), "s3cret");
  // The scrambled text itself is compared, not its decoded value, so the key must still hold
  // exactly what typing left there.
  EXPECT_EQ(Stored("secret-key"), stored);
}

TEST_F(BoundFieldsTest, NumericEditTakesDigitsAndBackspaceOnly) {
  frame->Fields().API_FieldNumeric("port-key", "Port", "80", 5);
  Show();
  auto* edit = Find<TEditNumeric>("port-key");
  EXPECT_EQ(Stored("port-key"), "80");
  edit->setFocus();
  // The cursor goes to the end so that Backspace removes the 0 of "80". The digits then follow the
  // remaining 8, and with a maximum length of 5 the last one typed is dropped: 8 + 1234.
  edit->end(false);
  QTest::keyClicks(edit, "a-");
  EXPECT_EQ(edit->text(), "80");
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "12345");
  EXPECT_EQ(edit->text(), "81234");  // the maximum length holds too
  EXPECT_EQ(Stored("port-key"), "81234");
}

TEST_F(BoundFieldsTest, DefaultsOfListsAndBoxesAreWrittenExistingValuesAreNot) {
  frame->Fields().API_FieldCombobox("hanvon-id", "Factorial Id. to Hanvon Device", "id", "id;company_identifier");
  // Stored before the field is built: the build must show "b" and not fall back to its default
  // "a".
  Store("known-list", "b");
  frame->Fields().API_FieldCombobox("known-list", "Known", "a", "a;b");
  frame->Fields().API_FieldBool("flag-on", "Flag", "Enable", true);
  frame->Fields().API_FieldBool("flag-off", "Flag", "Enable", false);
  Show();
  EXPECT_EQ(Find<QComboBox>("hanvon-id")->currentText(), "id");
  EXPECT_EQ(Stored("hanvon-id"), "id");
  EXPECT_EQ(Find<QComboBox>("known-list")->currentText(), "b");
  EXPECT_TRUE(Find<QCheckBox>("flag-on")->isChecked());
  EXPECT_TRUE(TAPIRegistry::GetBool(App().AppSettingsFolder, "flag-on"));
  EXPECT_FALSE(TAPIRegistry::GetBool(App().AppSettingsFolder, "flag-off"));
  // Index 1 is the second entry of the semicolon-separated list, and selecting it stores that
  // entry's text at once.
  Find<QComboBox>("hanvon-id")->setCurrentIndex(1);
  EXPECT_EQ(Stored("hanvon-id"), "company_identifier");
  Find<QCheckBox>("flag-off")->click();
  EXPECT_TRUE(TAPIRegistry::GetBool(App().AppSettingsFolder, "flag-off"));
}

// Neither level of exports/daily is made by the test, so building the field has to create the
// whole path. Folder and key are both checked without showing the window, as the build alone must
// produce them.
TEST_F(BoundFieldsTest, PathFieldCreatesItsDefaultFolder) {
  const std::string folder = env.dir().file("exports/daily");
  frame->Fields().API_OpenDialogField("export-folder", "Export", QString::fromStdString(folder),
                                      TPathKind::OD_Directory);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(Stored("export-folder"), folder);
}

}  // namespace
}  // namespace qta

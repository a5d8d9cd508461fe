// Device rows and their two dialogs: first-display defaults and older keys, code meanings through the code
// dialog, observation colours, the selection box, and the start-reading moment as the service reads it next.
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimeEdit>

#include "common/APIRegistry.h"
#include "settings/DeviceBlock.h"
#include "settings/DeviceParameters.h"
#include "tests/e2e/PunchWorld.h"
#include "tests/settings/SettingsFixture.h"

namespace qta {
namespace {

using test::ScriptedDialogs;

// The two ways an administrator closes a dialog without a choice, as real events on the shown dialog.
int Escape(QDialog& d) {
  d.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTest::keyClick(&d, Qt::Key_Escape);
  return d.result();
}
int CloseBox(QDialog& d) {
  d.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.close();  // what the window's close box does
  return d.result();
}

class DeviceRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    page = std::make_unique<QWidget>();
  }
  ui::TDeviceBlock* Row(const QString& id, bool secondLine = false, bool observations = false) {
    return new ui::TDeviceBlock(dialogs, page.get(), id, "10.0.0." + id, true, true, breaks, secondLine, observations);
  }
  QLineEdit* Code(int code, const QString& id = "1") {
    return page->findChild<QLineEdit*>(id + "_tnakey_" + QString::number(code));
  }
  QLabel* CodeLabel(int code, const QString& id = "1") {
    return page->findChild<QLabel*>("L_" + id + "_tnakey_" + QString::number(code));
  }
  std::string Stored(const std::string& key) { return TAPIRegistry::GetString(App().AppSettingsFolder, key); }
  bool Exists(const std::string& key) {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    return reg.ValueExists(key);
  }
  void Store(const std::string& key, const std::string& value) {
    TAPIRegistry::SetString(App().AppSettingsFolder, key, value);
  }
  int StoredInteger(const std::string& key) { return TAPIRegistry::GetInteger(App().AppSettingsFolder, key); }
  void StoreInteger(const std::string& key, int value) {
    TAPIRegistry::SetInteger(App().AppSettingsFolder, key, value);
  }
  // Chooses the list item with this text by double-clicking it, as an administrator does.
  static int DoubleClick(QDialog& d, const QString& text) {
    auto* list = d.findChild<QListWidget*>("LB_ClockType");
    const auto found = list->findItems(text, Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << text.toStdString();
    if (found.isEmpty()) return QDialog::Rejected;
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    list->scrollToItem(found.front());
    const QRect place = list->visualItemRect(found.front());
    // A double-click is a press, then the double-click event on the same item.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
    return d.result();
  }

  test::TestEnvironment env;
  ScriptedDialogs dialogs;
  std::unique_ptr<QWidget> page;
  json::Json breaks = json::Json::parse(R"([{"id":7,"name":"Lunch"},{"id":0,"name":"Zero"},{"id":"x","name":"Odd"}])");
};

TEST_F(DeviceRowTest, FirstDisplayShowsTheDefaultsAndWritesOnlyTheirKeys) {
  auto* row = Row("1");
  const std::vector<QString> shown = {"io", "in", "out", "start", "end", "", "", "", ""};
  for (int c = 0; c <= 8; ++c) {
    const std::string n = std::to_string(c);
    EXPECT_EQ(Code(c)->text(), shown[c]) << c;
    EXPECT_EQ(StoredInteger("1_tnakey_" + n + "_observation"), 0) << c;
    EXPECT_EQ(Exists("1_tnakey_" + n + "_url"), c <= 4) << c;
    EXPECT_EQ(Exists("1_tnakey_" + n + "_id"), c <= 4) << c;
    if (c <= 4) {
      EXPECT_EQ(Stored("1_tnakey_" + n + "_url"), shown[c].toStdString());
      EXPECT_EQ(Stored("1_tnakey_" + n + "_id"), "");
    }
  }
  EXPECT_EQ(Code(9), nullptr);
  EXPECT_EQ(row->findChild<QLabel*>("device_label_1")->text(), "10.0.0.1 [--]");
  EXPECT_EQ(row->height(), 51);
  EXPECT_EQ(Code(0)->width(), 45);
  EXPECT_FALSE(Exists("device_1"));  // the selection box is written only when changed

  auto* two = Row("2", true);
  EXPECT_EQ(two->height(), 73);
  EXPECT_EQ(Code(9, "2")->x(), Code(1, "2")->x());  // line 1 starts under code 1
  EXPECT_EQ(Code(16, "2")->text(), "");
  EXPECT_EQ(StoredInteger("2_tnakey_16_observation"), 0);
}

TEST_F(DeviceRowTest, OlderKeysAreCarriedOverOnlyOnFirstDisplay) {
  Store("e_tnakey_1", "out");
  StoreInteger("l_tnakey_1", 2);
  Store("e_tnakey_2", "io");
  // Code 2 was configured on this terminal already: its own keys hold, even the empty meaning.
  StoreInteger("1_tnakey_2_observation", 1);
  Row("1", false, true);
  EXPECT_EQ(Code(1)->text(), "out");
  EXPECT_EQ(Stored("1_tnakey_1_url"), "out");
  EXPECT_EQ(StoredInteger("1_tnakey_1_observation"), 2);
  EXPECT_EQ(CodeLabel(1)->property("tag").toInt(), 2);
  EXPECT_TRUE(CodeLabel(1)->styleSheet().contains("red"));
  EXPECT_EQ(Code(2)->text(), "");
  EXPECT_FALSE(Exists("1_tnakey_2_url"));
  EXPECT_TRUE(CodeLabel(2)->styleSheet().contains("blue"));

  // Observations on: a double-click on the label cycles 0 -> 1 -> 2 -> 0.
  EXPECT_FALSE(CodeLabel(0)->toolTip().isEmpty());
  for (int expected : {1, 2, 0}) {
    QTest::mouseDClick(CodeLabel(0), Qt::LeftButton);
    EXPECT_EQ(StoredInteger("1_tnakey_0_observation"), expected);
    EXPECT_EQ(CodeLabel(0)->property("tag").toInt(), expected);
  }
}

TEST_F(DeviceRowTest, ObservationsOffShowColourOnly) {
  StoreInteger("l_tnakey_0", 1);
  Row("1");
  EXPECT_TRUE(CodeLabel(0)->toolTip().isEmpty());
  QTest::mouseDClick(CodeLabel(0), Qt::LeftButton);
  EXPECT_EQ(StoredInteger("1_tnakey_0_observation"), 1);
  EXPECT_TRUE(CodeLabel(0)->styleSheet().contains("blue"));
}

TEST_F(DeviceRowTest, CodeDialogStoresTheChosenMeaning) {
  Store("1_tnakey_3_url", "start");
  Store("1_tnakey_3_id", "7");
  StoreInteger("1_tnakey_3_observation", 0);
  Row("1");
  EXPECT_EQ(Code(3)->text(), "start-7");

  dialogs.Answer([](QDialog& d) {
    auto* list = d.findChild<QListWidget*>("LB_ClockType");
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    EXPECT_EQ(items, (QStringList{"<no use>", "In/Out", "Clock-In", "Clock-Out", "", "Break-Start [Default]",
                                  "Break-Start [Lunch]", "Break-Start [Zero]", "Break-Start [Odd]", "Break-End"}));
    EXPECT_EQ(list->currentItem()->text(), "Break-Start [Lunch]");
    EXPECT_FALSE(list->item(4)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(d.size(), QSize(178, 230));
    return DoubleClick(d, "Clock-In");
  });
  QTest::mouseDClick(Code(3), Qt::LeftButton);
  EXPECT_EQ(dialogs.shown.back(), "1 - Code 3");
  EXPECT_EQ(Code(3)->text(), "in");
  EXPECT_EQ(Stored("1_tnakey_3_url"), "in");
  EXPECT_EQ(Stored("1_tnakey_3_id"), "");

  // Break configurations without a usable id are the plain break start; <no use> clears the code.
  for (const auto& [choice, stored] : std::vector<std::pair<QString, std::string>>{{"Break-Start [Zero]", "start"},
                                                                                   {"Break-Start [Odd]", "start"},
                                                                                   {"Break-Start [Lunch]", "start-7"},
                                                                                   {"<no use>", ""}}) {
    dialogs.Answer([choice = choice](QDialog& d) { return DoubleClick(d, choice); });
    QTest::mouseDClick(Code(3), Qt::LeftButton);
    EXPECT_EQ(Code(3)->text().toStdString(), stored) << choice.toStdString();
  }
  EXPECT_EQ(Stored("1_tnakey_3_url"), "");

  // Closed without a choice (Escape, the close box): the meaning stays as it was, whatever was selected.
  for (const auto& close : {Escape, CloseBox}) {
    dialogs.Answer([close](QDialog& d) {
      EXPECT_EQ(d.findChild<QListWidget*>("LB_ClockType")->currentItem()->text(), "In/Out");
      return close(d);
    });
    QTest::mouseDClick(Code(0), Qt::LeftButton);
    EXPECT_EQ(Code(0)->text(), "io");
    EXPECT_EQ(Stored("1_tnakey_0_url"), "io");
    EXPECT_EQ(Stored("1_tnakey_0_id"), "");
  }
  EXPECT_EQ(dialogs.Unanswered(), 0u);
}

// Codes stored by hand without their observation keys (as a command-line set-up does) keep their meanings on
// the first opening; only a code with no meaning of its own takes the older key or the default. The
// observation keys are written all the same.
TEST_F(DeviceRowTest, MeaningsSetByHandSurviveTheFirstOpening) {
  const std::vector<std::pair<int, std::string>> byHand = {
      {1, "in"}, {2, "in"}, {3, "end"}, {4, "start-7"}, {5, "out"}};
  for (const auto& [code, meaning] : byHand) {
    const qsizetype dash = QString::fromStdString(meaning).indexOf('-');
    Store("1_tnakey_" + std::to_string(code) + "_url", dash < 0 ? meaning : meaning.substr(0, dash));
    Store("1_tnakey_" + std::to_string(code) + "_id", dash < 0 ? "" : meaning.substr(dash + 1));
  }
  Row("1");
  for (const auto& [code, meaning] : byHand) {
    EXPECT_EQ(Code(code)->text().toStdString(), meaning) << code;
    EXPECT_TRUE(Exists("1_tnakey_" + std::to_string(code) + "_observation")) << code;
  }
  EXPECT_EQ(Stored("1_tnakey_2_url"), "in");
  EXPECT_EQ(Stored("1_tnakey_5_url"), "out");
  EXPECT_EQ(Code(0)->text(), "io");  // no meaning of its own: the default
  EXPECT_EQ(Stored("1_tnakey_0_url"), "io");
}

TEST_F(DeviceRowTest, SelectionBoxWritesItsStripName) {
  auto* row = Row("4");
  auto* box = row->findChild<QCheckBox*>("device_selected_4");
  EXPECT_TRUE(box->isChecked());
  box->setChecked(false);
  EXPECT_FALSE(TAPIRegistry::GetBool(App().AppSettingsFolder, "device_4"));
}

TEST_F(DeviceRowTest, StartDateDialogOpensOnStoredMomentOrNow) {
  Store("1_ultim_llegit", "2026-05-04T08:00:00");
  auto* row = Row("1");
  auto* label = row->findChild<QLabel*>("device_label_1");
  EXPECT_EQ(label->text(), "10.0.0.1 [2026-05-04T08:00:00]");
  dialogs.Answer([](QDialog& d) {
    EXPECT_EQ(d.findChild<QDateEdit*>("DTP_Date")->date(), QDate(2026, 5, 4));
    EXPECT_EQ(d.findChild<QTimeEdit*>("DTP_Time")->time(), QTime(8, 0));
    EXPECT_EQ(d.size(), QSize(196, 130));
    d.findChild<QTimeEdit*>("DTP_Time")->setTime(QTime(9, 15, 30));
    return int(QDialog::Accepted);
  });
  QTest::mouseDClick(label, Qt::LeftButton);
  EXPECT_EQ(dialogs.shown.back(), "1");
  EXPECT_EQ(Stored("1_ultim_llegit"), "2026-05-04 09:15:30");
  EXPECT_EQ(label->text(), "10.0.0.1 [2026-05-04 09:15:30]");

  Store("2_ultim_llegit", "yesterday");
  auto* other = Row("2");
  dialogs.Answer([](QDialog& d) {
    EXPECT_EQ(d.findChild<QDateEdit*>("DTP_Date")->date(), QDate::currentDate());
    return int(QDialog::Accepted);
  });
  QTest::mouseDClick(other->findChild<QLabel*>("device_label_2"), Qt::LeftButton);
  EXPECT_EQ(Stored("2_ultim_llegit").substr(0, 10), QDate::currentDate().toString("yyyy-MM-dd").toStdString());
}

// A terminal never read ("[--]") closed without OK stores nothing: "now" as its next read would lose every punch
// made before it.
TEST_F(DeviceRowTest, StartDateDialogClosedWithoutOkStoresNothing) {
  Store("2_ultim_llegit", "2026-05-04 08:00:00");
  for (const QString id : {"1", "2"}) {
    auto* row = Row(id);
    auto* label = row->findChild<QLabel*>("device_label_" + id);
    const QString shown = label->text();
    for (const auto& close : {Escape, CloseBox}) {
      dialogs.Answer([close](QDialog& d) {
        d.findChild<QTimeEdit*>("DTP_Time")->setTime(QTime(9, 15, 30));
        return close(d);
      });
      QTest::mouseDClick(label, Qt::LeftButton);
      EXPECT_EQ(label->text(), shown);
    }
  }
  EXPECT_FALSE(Exists("1_ultim_llegit"));
  EXPECT_EQ(Stored("2_ultim_llegit"), "2026-05-04 08:00:00");
  EXPECT_EQ(dialogs.Unanswered(), 0u);
}

// The moment chosen in the program is where the service's next read of that terminal starts: a punch before it
// is not delivered again, one after it is.
TEST(DeviceRowWithService, ChosenStartMomentIsWhereTheNextReadStarts) {
  test::OffscreenApp();
  test::PunchWorld world;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
  world.terminal(1).Punch(test::At("09:00:00"), "1", "1");
  world.terminal(1).Punch(test::At("11:00:00"), "2", "1");

  ScriptedDialogs dialogs;
  QWidget page;
  const json::Json breaks = json::Json::array();
  auto* row = new ui::TDeviceBlock(dialogs, &page, "1", "127.0.0.1", true, true, breaks, false, false);
  const QDate yesterday = QDate::fromString(QString::fromStdString(test::Yesterday()), "yyyy-MM-dd");
  dialogs.Answer([yesterday](QDialog& d) {
    d.findChild<QDateEdit*>("DTP_Date")->setDate(yesterday);
    d.findChild<QTimeEdit*>("DTP_Time")->setTime(QTime(10, 0));
    return int(QDialog::Accepted);
  });
  QTest::mouseDClick(row->findChild<QLabel*>("device_label_1"), Qt::LeftButton);

  const auto run = world.RunPunch();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(world.Calls(), (std::vector<test::FactorialCall>{{"clock_in", test::Body("11:00:00", 2)}}))
      << world.box().Log() << world.box().Errors();
}

}  // namespace
}  // namespace qta

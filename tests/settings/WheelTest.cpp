// A mouse wheel turned over the configuration page on its way down changes nothing it passes: drop-down lists,
// time fields, the mapping lists and the tab bars of the numbered sets take the wheel only with the focus.
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QWheelEvent>

#include "tests/settings/FrameFixture.h"

namespace qta {
namespace {

class WheelTest : public test::FrameTest {
 protected:
  void Build() {
    frame->API_FieldCombobox("hanvon-id", "Factorial Id. to Hanvon Device", "id", "id;company_identifier");
    frame->API_Multi_IPPort("hanvon", "Hanvon Devices", "F710-Alg-26;F710-Alg-31;F810-Alg-26", true);
    frame->API_Multi_OAuth2("factorial", "Accounts", nullptr, "https://factorial.test", true);
    frame->TimerPeriodically_Afegir("refresh-punch", "Refresh punch", 0, 30, false, "", false, 0, 0);
    Show();
    window->resize(550, 605);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Turns the wheel over the middle of the control, as a mouse passing over it does; returns whether the event
  // ended accepted (taken by the control or by the page that scrolls).
  static void Wheel(QWidget* control, int notches) {
    const QPointF at = QPointF(control->rect().center());
    for (int i = 0; i < std::abs(notches); ++i) {
      QWheelEvent event(at, control->mapToGlobal(at), QPoint(), QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(control, &event);
    }
  }
};

TEST_F(WheelTest, AWheelOverUnfocusedControlsStoresNothing) {
  Build();
  auto* identity = Find<QComboBox>("hanvon-id");
  auto* type = Find<QComboBox>("hanvon-api-type-1");
  auto* title = Find<QComboBox>("factorial_field_title_1");
  auto* repeat = Find<QTimeEdit>("refresh-punch-timer-periodically-repetitions");
  auto* terminals = Find<QTabWidget>("TC_hanvon");
  auto* accounts = Find<QTabWidget>("TC_factorial");
  ASSERT_TRUE(identity && type && title && repeat && terminals && accounts);
  const std::string storedTitle = Stored("factorial_field_title_1");
  const int tabs = terminals->count();

  for (int notches : {-3, 3, -10}) {
    Wheel(identity, notches);
    Wheel(type, notches);
    Wheel(title, notches);
    Wheel(repeat, notches);
    Wheel(terminals->tabBar(), notches);  // far enough to reach "+" and then "-"
    Wheel(accounts->tabBar(), notches);
  }
  EXPECT_EQ(Stored("hanvon-id"), "id");
  EXPECT_EQ(identity->currentText(), "id");
  EXPECT_EQ(Stored("hanvon-api-type-1"), "");  // no type chosen, none stored by the wheel
  EXPECT_EQ(type->currentIndex(), -1);
  EXPECT_EQ(Stored("factorial_field_title_1"), storedTitle);
  EXPECT_EQ(StoredInteger("refresh-punch-timer-periodically-repetitions"), 30);
  EXPECT_EQ(repeat->time(), QTime(0, 30));
  EXPECT_EQ(terminals->count(), tabs);
  EXPECT_EQ(terminals->currentIndex(), 0);
  EXPECT_EQ(Stored("hanvon-api-ip-2"), "");              // "+" would have stored a terminal 2
  EXPECT_EQ(Stored("hanvon-api-ip-1"), "192.168.1.10");  // "-" would have emptied terminal 1
  EXPECT_EQ(accounts->currentIndex(), 0);
  EXPECT_FALSE(identity->hasFocus() || repeat->hasFocus() || terminals->tabBar()->hasFocus());
  EXPECT_TRUE(dialogs.questions.empty());
}

// A control the administrator has chosen (given the focus) takes the wheel as usual.
TEST_F(WheelTest, AFocusedListTakesTheWheel) {
  Build();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* identity = Find<QComboBox>("hanvon-id");
  identity->setFocus();
  ASSERT_TRUE(identity->hasFocus());
  Wheel(identity, -1);
  EXPECT_EQ(identity->currentText(), "company_identifier");
  EXPECT_EQ(Stored("hanvon-id"), "company_identifier");
}

}  // namespace
}  // namespace qta

// Tabbed panels: page numbering, the "+" and "-" pages, older single-set keys and the member lists.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "tests/settings/FrameFixture.h"

namespace qta {
namespace {

using TabbedPanelsTest = test::FrameTest;

// Reads the captions from left to right, so a comparison checks the order of the pages as well as
// which ones exist.
std::vector<std::string> Titles(QTabWidget* tc) {
  std::vector<std::string> titles;
  titles.reserve(tc->count());
  for (int i = 0; i < tc->count(); ++i) titles.push_back(tc->tabText(i).toStdString());
  return titles;
}

TEST_F(TabbedPanelsTest, TerminalListAddsAndRemovesTerminals) {
  // The keys have to be stored before API_Multi_IPPort runs, as the pages are built from them:
  // three addresses give member pages 1 to 3, with ports 991 to 993.
  for (int n = 1; n <= 3; ++n) {
    Store("hanvon-api-ip-" + std::to_string(n), "10.0.0." + std::to_string(n));
    Store("hanvon-api-port-" + std::to_string(n), "99" + std::to_string(n));
  }
  frame->API_Multi_IPPort("hanvon", "Hanvon Devices", "F710-Alg-26;F710-Alg-31", true);
  Show();
  auto* tc = Find<QTabWidget>("TC_hanvon");
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1 (Main Device)", "2", "3", "+", "-"}));
  EXPECT_EQ(Find<QLineEdit>("hanvon-api-ip-2")->text(), "10.0.0.2");

  // Selecting a tab is what triggers the action. With three members at indexes 0 to 2, "+" is at
  // 3; the new page takes that index and stays selected, which moves "+" to 4 and "-" to 5.
  tc->setCurrentIndex(3);  // "+"
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1 (Main Device)", "2", "3", "4", "+", "-"}));
  EXPECT_EQ(tc->currentIndex(), 3);
  // The new terminal is in the store at once with its default address and port, before anything is
  // typed. Its type list has two entries because the argument above is split at the semicolon.
  EXPECT_EQ(Stored("hanvon-api-ip-4"), "192.168.1.10");
  EXPECT_EQ(Stored("hanvon-api-port-4"), "9922");
  EXPECT_EQ(Find<QComboBox>("hanvon-api-type-4")->count(), 2);

  // Each removal takes the highest member and shifts "-" one place left: index 5 with four
  // members, 4 with three. The selection returns to 0 after each.
  tc->setCurrentIndex(5);  // "-"
  tc->setCurrentIndex(4);  // "-" again, now the last page
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1 (Main Device)", "2", "+", "-"}));
  EXPECT_EQ(tc->currentIndex(), 0);
  EXPECT_EQ(Stored("hanvon-api-ip-4"), "");
  EXPECT_EQ(Stored("hanvon-api-ip-3"), "");
  EXPECT_EQ(Stored("hanvon-api-port-3"), "993");  // only the marker goes

  // A second form over the same store shows what a restart would find. Pages are counted by the
  // address keys, so the port left behind for 3 does not bring its page back. With false as the
  // last argument the first title is a plain "1".
  auto rebuilt = std::make_unique<QWidget>();
  auto* again = new TFAppConfig(*context, rebuilt.get());
  again->API_Multi_IPPort("hanvon", "Hanvon Devices", "", false);
  EXPECT_EQ(Titles(rebuilt->findChild<QTabWidget*>("TC_hanvon")), (std::vector<std::string>{"1", "2", "+", "-"}));
}

// "-" asks first, and a "No" keeps the terminal; a port that is not a number cannot be typed; the secrets'
// show/hide button says what it does.
TEST_F(TabbedPanelsTest, MinusAsksFirstAndAPortTakesOnlyANumber) {
  Store("hanvon-api-ip-2", "10.0.0.2");
  frame->API_Multi_IPPort("hanvon", "Hanvon Devices", "", true);
  frame->API_Field("secret-key", "Secret", "", true);
  Show();
  auto* tc = Find<QTabWidget>("TC_hanvon");
  dialogs.confirmAnswer = false;
  // Refusing also moves the selection back to 0. That matters for the second attempt: QTabWidget
  // reports only a change of index, so selecting 3 again works because 3 is no longer current.
  tc->setCurrentIndex(3);  // "-"
  EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"Remove 2?"}));
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1 (Main Device)", "2", "+", "-"}));
  EXPECT_EQ(tc->currentIndex(), 0);
  EXPECT_EQ(Stored("hanvon-api-ip-2"), "10.0.0.2");
  dialogs.confirmAnswer = true;
  tc->setCurrentIndex(3);
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1 (Main Device)", "+", "-"}));
  EXPECT_EQ(Stored("hanvon-api-ip-2"), "");

  auto* port = Find<QLineEdit>("hanvon-api-port-1");
  port->clear();
  // Typed keys pass through the field's input check, which setText would bypass. The letters are
  // dropped one by one, leaving 992, and the store follows without the field losing focus.
  QTest::keyClicks(port, "99x2a");
  EXPECT_EQ(port->text(), "992");
  EXPECT_EQ(Stored("hanvon-api-port-1"), "992");
  // The first 9 makes 9929, which is accepted; the second would make 99299, above the highest port
  // 65535, so it is refused and the store keeps 9929.
  QTest::keyClicks(port, "99");  // 99299 is no port
  EXPECT_EQ(Stored("hanvon-api-port-1"), "9929");

  auto* secret = Find<QLineEdit>("secret-key");
  QAction* reveal = secret->findChild<QAction*>("passwordeditbutton");
  ASSERT_NE(reveal, nullptr);
  EXPECT_FALSE(reveal->toolTip().isEmpty());
}

TEST_F(TabbedPanelsTest, MinusRemovesEveryPageThenNothing) {
  frame->API_Multi_APIKey("svc", "Service", "https://svc.test", true);
  Show();
  auto* tc = Find<QTabWidget>("TC_svc");
  EXPECT_EQ(Stored("svc-api-url-1"), "https://svc.test");
  // One member puts "+" at 1 and "-" at 2. The name key is the one checked afterwards.
  tc->setCurrentIndex(2);
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"+", "-"}));
  EXPECT_EQ(Stored("svc-api-name-1"), "");
  // The selection falls back to index 0, which is now "+" itself, yet this must not add a page:
  // the titles stay at two.
  tc->setCurrentIndex(1);  // "-" with no member page left
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"+", "-"}));
  EXPECT_EQ(tc->currentIndex(), 0);
}

TEST_F(TabbedPanelsTest, EndpointPagesPutPlusLastAndListTheirNumbers) {
  Store("ep-api-url-1", "https://one.test");
  frame->API_Multi_APIurl("ep", "Endpoints", "Where punches go");
  Show();
  auto* tc = Find<QTabWidget>("TC_ep");
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1", "-", "+"}));
  // Here "-" comes before "+", so with one member "+" is at index 2 rather than 1. The new page
  // goes in front of both.
  tc->setCurrentIndex(2);
  EXPECT_EQ(Titles(tc), (std::vector<std::string>{"1", "2", "-", "+"}));
  EXPECT_NE(Stored("ep-api-url-2").find("/test/punch?_emplNumLink="), std::string::npos);
  // The list gets one entry per stored set, so the page just added is counted, and the first set
  // is the one selected.
  QComboBox list;
  frame->API_Multi_APIurl_GetList("ep", &list);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.currentText(), "1");
}

TEST_F(TabbedPanelsTest, OlderSingleSetKeysAreCopiedOnlyIntoAnEmptyFirstSet) {
  Store("old-api-url", "https://old.test");
  Store("old-api-basic-auth-username", "ann");
  // Set 1 has no address yet, so the unnumbered keys are copied into it and win over the default
  // address passed here. With false as the last argument there is neither a "+" nor a "-" page.
  frame->API_Multi_BasicAutheticator("old", "Old", "https://new.test", false);
  EXPECT_EQ(Stored("old-api-url-1"), "https://old.test");
  EXPECT_EQ(Stored("old-api-basic-auth-username-1"), "ann");
  EXPECT_EQ(Titles(Find<QTabWidget>("TC_old")), (std::vector<std::string>{"1"}));

  Store("kept-api-url", "https://old.test");
  // An address already in set 1 blocks the copy, so neither the older key nor the default replaces
  // it.
  Store("kept-api-url-1", "https://mine.test");
  frame->API_Multi_BasicAutheticator("kept", "Kept", "https://new.test", true);
  EXPECT_EQ(Stored("kept-api-url-1"), "https://mine.test");

  // The names are stored after the form was built, so the list must read the store when it is
  // called, not the pages. Entry 1 is set 2, as the list counts from 0.
  Store("kept-api-name-1", "first");
  Store("kept-api-name-2", "second");
  QComboBox names;
  frame->API_Multi_BasicAutheticator_GetList("kept", &names);
  EXPECT_EQ(names.count(), 2);
  EXPECT_EQ(names.itemText(1), "second");
}

}  // namespace
}  // namespace qta

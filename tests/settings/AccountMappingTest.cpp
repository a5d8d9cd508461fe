// The mapping lists of a Factorial account page: what a fresh page stores, the ID/Title link, and the older
// keys carried over once.
#include <QComboBox>

#include "settings/ComboBoxInternalLink.h"
#include "tests/settings/FrameFixture.h"

namespace qta {
namespace {

// Builds one Factorial account page on the settings frame and compares its mapping lists with the
// stored values. Values a page should find must be stored before Build, since the page reads them
// and carries older keys over while it is built. Afterwards the tests change a list as a user
// would and check that the choice is stored at once and that the ID list locks or frees the Title
// list.
class AccountMappingTest : public test::FrameTest {
 protected:
  void Build() {
    frame->Sets().API_Multi_OAuth2("factorial", "Accounts", nullptr, "https://api.example.test", false);
    Show();
  }
  // Tells a value stored as empty text from one that is absent, which comparing the text alone
  // might not.
  bool Exists(const std::string& key) {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    return reg.ValueExists(key);
  }
};

TEST_F(AccountMappingTest, FreshPageStoresIdAndEmptyMappingsAndCompanyIdentifierLocksTitle) {
  Build();
  EXPECT_EQ(Stored("factorial_id_to_biostar_1"), "id");
  for (const char* key : {"factorial_field_title_1", "factorial_csn_card_1", "factorial_field_dept_1"}) {
    EXPECT_TRUE(Exists(key)) << key;
    EXPECT_EQ(Stored(key), "") << key;
  }
  auto* id = Find<TComboBoxInternalLink>("factorial_id_to_biostar_1");
  auto* title = Find<TComboBoxInternalLink>("factorial_field_title_1");
  EXPECT_EQ(id->currentText(), "Factorial Id.");
  EXPECT_EQ(title->currentText(), "<none>");
  EXPECT_EQ(id->count(), 2);
  EXPECT_EQ(title->count(), 3);
  EXPECT_TRUE(title->isEnabled());

  // Chosen by text, so the test does not depend on the order of the entries.
  id->setCurrentIndex(id->findText("Company Identifier"));
  EXPECT_EQ(Stored("factorial_id_to_biostar_1"), "company_identifier");
  EXPECT_EQ(title->currentText(), "Factorial Id.");
  EXPECT_FALSE(title->isEnabled());
  EXPECT_EQ(Stored("factorial_field_title_1"), "id");

  id->setCurrentIndex(id->findText("Factorial Id."));
  EXPECT_TRUE(title->isEnabled());
  EXPECT_EQ(Stored("factorial_field_title_1"), "id");  // unlocked, not reset
}

TEST_F(AccountMappingTest, OlderKeysAreCarriedOverOnceAndDeleted) {
  Store("biostar-id", "company_identifier");
  Store("CB_enable_factorial_company_identifier_to_biostar", "CSN Card");
  // Each choice is a label and its stored value, parted by "#" and closed by ";": here "Email" is
  // shown and "email" is kept.
  Store("factorial-custom-fields-1", "Email#email;");
  Build();
  EXPECT_EQ(Find<TComboBoxInternalLink>("factorial_id_to_biostar_1")->currentText(), "Company Identifier");
  EXPECT_EQ(Stored("factorial_id_to_biostar_1"), "company_identifier");
  EXPECT_FALSE(Exists("biostar-id"));
  // The lock follows from the carried-over ID just as it does from a choice made by hand.
  EXPECT_FALSE(Find<TComboBoxInternalLink>("factorial_field_title_1")->isEnabled());
  // The older value named the list to fill, "CSN Card", so that list now holds the company
  // identifier.
  EXPECT_EQ(Stored("factorial_csn_card_1"), "company_identifier");
  EXPECT_FALSE(Exists("CB_enable_factorial_company_identifier_to_biostar"));
  auto* dept = Find<TComboBoxInternalLink>("factorial_field_dept_1");
  ASSERT_EQ(dept->count(), 4);  // the account's own choices follow the standard ones
  EXPECT_EQ(dept->itemText(3), "Email");
  EXPECT_EQ(dept->itemData(3, TComboBoxInternalLink::ValueRole).toString(), "email");
}

}  // namespace
}  // namespace qta

/*
 * Pins the settings names to their exact strings, then checks the catalogue that describes them
 * and the counts and defaults read with its help. The first three tests work on names alone. The
 * last two store values, and do so in a fixed order: set up a TestEnvironment, call
 * InitAppIdentity, take the settings folder from App(), then write to it through TAPIRegistry.
 */
#include "common/SettingsKeys.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/APIRegistry.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using namespace qta::keys;

// Stored values are found by these names, so a changed spelling would cut them off; the expected
// strings are therefore written out in full. Names with two numbers mostly use different ones, so
// swapped arguments show: TnaKeyId(2, 16) must give "2_tnakey_16_id", not "16_tnakey_2_id".
TEST(SettingsKeys, NumberedNames) {
  struct Case {
    std::string name, expected;
  } cases[] = {
      {TerminalIp(3), "hanvon-api-ip-3"},
      {TerminalPort(12), "hanvon-api-port-12"},
      {TerminalType(1), "hanvon-api-type-1"},
      {LastRead(2), "2_ultim_llegit"},
      {TnaKeyUrl(1, 0), "1_tnakey_0_url"},
      {TnaKeyId(2, 16), "2_tnakey_16_id"},
      {TnaKeyObservation(3, 4), "3_tnakey_4_observation"},
      {DeviceSelected(5), "device_5"},
      {AccountName(1), "factorial-api-name-1"},
      {AccountUrl(2), "factorial-api-url-2"},
      {AccountApiKey(1), "factorial-api-key-1"},
      {AccountAccessToken(1), "factorial-api-access-token-1"},
      {AccountRefreshToken(1), "factorial-api-refresh-token-1"},
      {AccountCreatedAt(1), "factorial-api-created-at-1"},
      {AccountCustomFields(2), "factorial-custom-fields-2"},
      {FactorialIdToBiostar(1), "factorial_id_to_biostar_1"},
      {FactorialFieldTitle(1), "factorial_field_title_1"},
      {FactorialCsnCard(1), "factorial_csn_card_1"},
      {FactorialFieldDept(1), "factorial_field_dept_1"},
      {FactorialCustomFieldName(3, 1), "factorial_field_3_1_qta_custom_field_name"},
      {FactorialCustomFieldId(3, 1), "factorial_field_3_1_qta_custom_field_id"},
      {FactorialCustomField(3, 1), "factorial_field_3_1"},
      {TaskStartTime(TaskRefreshPunch), "refresh-punch-timer-periodically-start-time"},
      {TaskRepetitions(TaskRefreshUsers), "refresh-users-timer-periodically-repetitions"},
      {TaskDescription(TaskRefreshPunch), "refresh-punch-timer-periodically-descripcio"},
      {TaskNext(TaskRefreshUsers), "refresh-users-timer-periodically-next"},
      {OldTnaKeyText(7), "e_tnakey_7"},
      {OldTnaKeyObservation(0), "l_tnakey_0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

TEST(SettingsKeys, FindMapsNamesToTheirEntry) {
  // An absent default is nullopt, which is not the same as a default of 0: the observation entry
  // has 0, the terminal address has none. Boolean entries hold their default as 0 or 1.
  struct Case {
    std::string name;
    std::string_view pattern;
    Form form;
    std::optional<int> defaultValue;
  } cases[] = {
      {"hanvon-api-ip-3", "hanvon-api-ip-{n}", Form::Text, std::nullopt},
      {"10_tnakey_16_observation", "{n}_tnakey_{c}_observation", Form::Integer, 0},
      {"1_tnakey_0_url", "{n}_tnakey_{c}_url", Form::Text, std::nullopt},
      {"factorial-api-key-2", "factorial-api-key-{n}", Form::ScrambledText, std::nullopt},
      {"factorial_field_title_4", "factorial_field_title_{n}", Form::Text, std::nullopt},
      {"factorial_field_2_4", "factorial_field_{k}_{n}", Form::Text, std::nullopt},
      {"refresh-users-timer-periodically-next", "{T}-timer-periodically-next", Form::DateTime, std::nullopt},
      {"CB_delete_user_if_terminated_date", "CB_delete_user_if_terminated_date", Form::Boolean, 1},
      {"CB_after_getrecord_do_deleteallrecord", "CB_after_getrecord_do_deleteallrecord", Form::Boolean, 0},
      {"CBX_identity_type_for_new_user", "CBX_identity_type_for_new_user", Form::Integer, std::nullopt},
      {"oauth2_client_secret", "oauth2_client_secret", Form::ScrambledText, std::nullopt},
      {"Width", "Width", Form::Integer, 550},
      {"id_license", "id_license", Form::Text, std::nullopt},
  };
  for (const Case& c : cases) {
    const KeyInfo* info = Find(c.name);
    // ASSERT and not EXPECT, because the checks below dereference the pointer.
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->pattern, c.pattern) << c.name;
    EXPECT_EQ(info->form, c.form) << c.name;
    EXPECT_EQ(info->defaultValue, c.defaultValue) << c.name;
  }
  // Near misses: no number, zero, a leading zero, code 17 where 16 is accepted above, an unknown
  // task, and a wrong capital with a trailing letter.
  for (const char* unknown : {"hanvon-api-ip-", "hanvon-api-ip-0", "hanvon-api-ip-01", "1_tnakey_17_url",
                              "refresh-other-timer-periodically-next", "Hanvon-api-ip-1x", "nothing"}) {
    EXPECT_EQ(Find(unknown), nullptr) << unknown;
  }
}

TEST(SettingsKeys, EveryEntryIsFoundForItselfAndTheSecretsAreTheScrambledOnes) {
  std::set<std::string_view> patterns, secrets;
  for (const KeyInfo& info : Catalogue()) {
    // insert() reports false in second when the pattern is already in the set.
    EXPECT_TRUE(patterns.insert(info.pattern).second) << "twice: " << info.pattern;
    // Turns a pattern into a name that Find accepts: "{n}_tnakey_{c}_url" becomes
    // "1_tnakey_1_url". {T} needs a real task name, since others are refused.
    std::string example = std::regex_replace(std::string(info.pattern), std::regex("\\{[nck]\\}"), "1");
    example = std::regex_replace(example, std::regex("\\{T\\}"), std::string(TaskRefreshPunch));
    // Compares addresses, not contents: if another entry also matches the example and is found
    // first, this one could never be reached.
    EXPECT_EQ(Find(example), &info) << example << " is shadowed";
    if (info.form == Form::ScrambledText) secrets.insert(info.pattern);
  }
  // The whole set is compared, so adding or dropping a scrambled entry fails here until this list
  // is changed as well.
  EXPECT_EQ(secrets, (std::set<std::string_view>{"factorial-api-key-{n}", "crypt-check", "oauth2_client_id",
                                                 "oauth2_client_secret", "qta-password"}));
}

TEST(SettingsKeys, NumberedListsEndAtTheFirstEmptyMarker) {
  test::TestEnvironment env;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
  const std::string& folder = App().AppSettingsFolder;
  // With nothing stored there are no terminals but already one account.
  EXPECT_EQ(TerminalCount(), 0);
  EXPECT_EQ(AccountCount(), 1);
  // Number 3 is left out, so counting stops after 2 and the stored 4 is not seen.
  for (int n : {1, 2, 4}) TAPIRegistry::SetString(folder, TerminalIp(n), "10.0.0." + std::to_string(n));
  EXPECT_EQ(TerminalCount(), 2);
  // An empty value ends the list just as a missing one does.
  TAPIRegistry::SetString(folder, TerminalIp(3), "");
  EXPECT_EQ(TerminalCount(), 2);
  // Closing the gap brings 4 back into the list, so the count goes from 2 straight to 4.
  TAPIRegistry::SetString(folder, TerminalIp(3), "10.0.0.3");
  EXPECT_EQ(TerminalCount(), 4);

  // Account 1 always exists, named or not; the list goes on from 2.
  TAPIRegistry::SetString(folder, AccountName(2), "second");
  EXPECT_EQ(AccountCount(), 2);
  TAPIRegistry::SetString(folder, AccountName(1), "first");
  TAPIRegistry::SetString(folder, AccountName(3), "third");
  // Number 4 is missing, so this one is not counted and the result stays at 3.
  TAPIRegistry::SetString(folder, AccountName(5), "fifth");
  EXPECT_EQ(AccountCount(), 3);
}

// A reader of a missing or unreadable value gets the catalogue's default, a stored value wins, and a name the
// catalogue gives no default is a programming error, never a silent zero.
TEST(SettingsKeys, DefaultsComeFromTheCatalogue) {
  test::TestEnvironment env;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
  const std::string& folder = App().AppSettingsFolder;
  EXPECT_EQ(DefaultOf(Width), 550);
  // A concrete name is matched to its pattern first, so terminal 3 with code 16 gets the default
  // of the observation entry.
  EXPECT_EQ(DefaultOf(TnaKeyObservation(3, 16)), 0);
  // Two ways to have no default: this name is in the catalogue without one, the next is not in the
  // catalogue at all.
  EXPECT_THROW(DefaultOf(TerminalIp(1)), std::logic_error);
  EXPECT_THROW(DefaultOf("nothing"), std::logic_error);

  EXPECT_TRUE(BoolOrDefault(DeleteUserIfTerminated));  // the folder does not exist yet
  TAPIRegistry reg(folder, true);
  // The two defaults differ, so a fixed fallback of true or false would fail one of these checks.
  EXPECT_TRUE(BoolOrDefault(reg, DeleteUserIfTerminated));
  EXPECT_FALSE(BoolOrDefault(reg, DeleteAllRecordAfterGetRecord));
  EXPECT_EQ(IntegerOrDefault(reg, Height), 605);
  // The stored values differ from the defaults (true and 605). A stored false in particular must
  // not be taken for a missing value.
  reg.WriteBool(DeleteUserIfTerminated, false);
  reg.WriteInteger(Height, 700);
  // The default here is false, while "1" converted to a boolean would be true, so the check below
  // tells a fallback from a conversion.
  reg.WriteString(DeleteAllRecordAfterGetRecord, "1");  // text where a number belongs
  EXPECT_FALSE(BoolOrDefault(reg, DeleteUserIfTerminated));
  // The overload without a registry object must see the write while reg is still open.
  EXPECT_FALSE(BoolOrDefault(DeleteUserIfTerminated));
  EXPECT_EQ(IntegerOrDefault(reg, Height), 700);
  EXPECT_FALSE(BoolOrDefault(reg, DeleteAllRecordAfterGetRecord));

  EXPECT_EQ(DefaultSchedule(TaskRefreshPunch).repetitions, 30);
  EXPECT_EQ(DefaultSchedule(TaskRefreshUsers).repetitions, 120);
  EXPECT_EQ(DefaultSchedule(TaskRefreshUsers).startMinute, 0);
  // An unknown task throws, like a name without a default, and does not yield an empty schedule.
  EXPECT_THROW(DefaultSchedule("refresh-other"), std::logic_error);
}

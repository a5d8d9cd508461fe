/*
 * Checks that the TDeviceBlock lookups find the settings stored under the names from SettingsKeys.
 * The tests write with integer terminal and code numbers but ask with strings, so the step from
 * text to key name is covered as well.
 */
#include "common/WorkCodeKeys.h"

#include <gtest/gtest.h>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "tests/support/TestSupport.h"

using namespace qta;

namespace {

class WorkCodeKeysTest : public ::testing::Test {
 protected:
  // env_ is a member and so exists before this body runs; gtest builds a new fixture for each
  // test.
  WorkCodeKeysTest() { InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 0); }
  static const std::string& Folder() { return App().AppSettingsFolder; }
  test::TestEnvironment env_;
};

TEST_F(WorkCodeKeysTest, ACodeNeverSetHasNoKindNoBreakAndNoObservation) {
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("1", "5"), "");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_ID("1", "5"), "");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_OBS("1", "5"), 0);
}

TEST_F(WorkCodeKeysTest, ABreakStartWithItsConfigurationIsReadPerTerminal) {
  TAPIRegistry::SetString(Folder(), keys::TnaKeyUrl(1, 3), "start");
  TAPIRegistry::SetString(Folder(), keys::TnaKeyId(1, 3), "7");
  TAPIRegistry::SetInteger(Folder(), keys::TnaKeyObservation(1, 3), 2);
  // Terminal 2 gets only this value, so its other two lookups must come back empty and 0, not with
  // what terminal 1 has.
  TAPIRegistry::SetString(Folder(), keys::TnaKeyUrl(2, 3), "out");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("1", "3"), "start");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_ID("1", "3"), "7");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_OBS("1", "3"), 2);
  // The same code on another terminal means something else.
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("2", "3"), "out");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_ID("2", "3"), "");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_OBS("2", "3"), 0);

  // Nothing is cached: a change counts from the next lookup.
  TAPIRegistry::SetString(Folder(), keys::TnaKeyUrl(1, 3), "end");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("1", "3"), "end");
}

TEST_F(WorkCodeKeysTest, AnObservationStoredAsTextReadsAsNone) {
  // The text "2" is not converted: the result is 0, as for a value never set.
  TAPIRegistry::SetString(Folder(), keys::TnaKeyObservation(1, 0), "2");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_OBS("1", "0"), 0);
}

TEST_F(WorkCodeKeysTest, IdentifiersThatAreNotPlainDecimalNameNoKey) {
  TAPIRegistry::SetString(Folder(), keys::TnaKeyUrl(1, 1), "in");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("1", "1"), "in");
  // A lenient conversion would read "01", "+1" and "1 " as 1 and find the "in" stored above, so
  // the empty results prove a strict check.
  for (const auto& [device, code] : std::vector<std::pair<std::string, std::string>>{
           {"01", "1"}, {"1", "+1"}, {"", "1"}, {"1", ""}, {"x", "1"}, {"1", "1 "}}) {
    EXPECT_EQ(TDeviceBlock::GetTnaKey_URL(device, code), "") << device << "/" << code;
  }
}

}  // namespace

// The shared values of the service: the info text and the client identifier, from a real private hive.
#include <gtest/gtest.h>

#include "common/APIRegistry.h"
#include "common/Comuns.h"
#include "common/SettingsKeys.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

TEST(ComunsTest, InfoCarriesTheVersionAndTheEmployeeCountAsStored) {
  test::TestEnvironment env;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
  TDM_Comuns comuns;
  EXPECT_EQ(comuns.Info(), "{ \"version\":\"V.3.3.0\",\"factorial_users\":}");  // never written yet
  for (const std::string count : {"57", "0"}) {
    TAPIRegistry::SetString(App().AppSettingsFolder, keys::InfoFactorialUsers, count);
    EXPECT_EQ(comuns.Info(), "{ \"version\":\"V.3.3.0\",\"factorial_users\":" + count + "}");
  }
}

TEST(ComunsTest, ClientIdentifierComesFromTheLicenseFolder) {
  test::TestEnvironment env;
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
  EXPECT_EQ(TDM_Comuns::ClientIdFromSettings(), "");
  TAPIRegistry::SetString(keys::LicenseFolder, keys::LicenseClientId, "client-42");
  EXPECT_EQ(TDM_Comuns::ClientIdFromSettings(), "client-42");
}

}  // namespace
}  // namespace qta

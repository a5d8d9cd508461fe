#pragma once
// A test's own environment, a cloud-sim it points at, and the cloud client under test.

#include <gtest/gtest.h>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/APIRegistry.h"
#include "tests/cloud/CloudSimFixture.h"

namespace qta::test {

class CloudClientTest : public ::testing::Test {
 protected:
  CloudClientTest() { InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 0); }

  TestEnvironment env;
  CloudSim cloud;
  TDM_apiNorvaneKeepAlive client;
};

// The message of what call raises; fails the test when it raises nothing.
template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

}  // namespace qta::test

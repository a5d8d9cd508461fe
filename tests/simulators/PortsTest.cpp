// Every simulator takes the port it is given or says why not: a port another simulator listens on and a port
// outside 0..65535 are refused with an error line, never shared or wrapped around.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qta::test {
namespace {

struct SimulatorCase {
  const char* program;
  std::vector<std::string> args;
};

const std::vector<SimulatorCase> kSimulators = {
    {"faceid-sim", {}},
    {"factorial-sim", {}},
    {"cloud-sim", {"--user", "u", "--password", "p"}},
    {"biostar-sim", {}},
};

std::vector<std::string> CommandLine(const SimulatorCase& sim, const std::string& port) {
  std::vector<std::string> argv = {BinPath(sim.program), "--port", port};
  argv.insert(argv.end(), sim.args.begin(), sim.args.end());
  return argv;
}

TEST(SimulatorPorts, APortInUseIsRefusedWithItsReason) {
  for (const auto& sim : kSimulators) {
    SCOPED_TRACE(sim.program);
    Simulator first(sim.program, sim.args);
    const std::string port = std::to_string(first.port());
    const ProcessResult second = RunProcess(CommandLine(sim, port));
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + port + ": the port is already in use"), std::string::npos)
        << second.err;
    EXPECT_TRUE(first.process().Running());
  }
}

TEST(SimulatorPorts, APortOutOfRangeIsRefused) {
  for (const auto& sim : kSimulators) {
    for (const char* port : {"65536", "-1"}) {
      SCOPED_TRACE(std::string(sim.program) + " --port " + port);
      const ProcessResult result = RunProcess(CommandLine(sim, port));
      EXPECT_NE(result.exitCode, 0);
      EXPECT_NE(result.err.find("--port"), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("65535"), std::string::npos) << result.err;
      EXPECT_TRUE(result.out.empty()) << result.out;
    }
  }
}

}  // namespace
}  // namespace qta::test

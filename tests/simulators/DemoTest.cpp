// scripts/demo removes everything it started: it leaves no process of its process group (a child process of
// the tests leads a group of its own) behind when it ends.

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qta::test {
namespace {

// The live processes of the process group, read from /proc.
std::vector<int> ProcessesOfGroup(int group) {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // After "pid (comm)": state, ppid, pgrp.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    int ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == group && state != "Z") found.push_back(std::stoi(name));
  }
  closedir(proc);
  return found;
}

TEST(Demo, LeavesNoProcessBehind) {
  ChildProcess demo({SourcePath("scripts/demo")}, {{"QTA_DEMO_BIN", BinPath("")}});
  std::string output;
  while (auto line = demo.ReadLine(std::chrono::seconds(300))) output += *line + "\n";
  ASSERT_EQ(demo.Wait(std::chrono::seconds(60)), 0) << output;
  EXPECT_NE(output.find("Checking the settings: QTA_TALVORA check\nall is well\n"), std::string::npos) << output;
  EXPECT_NE(output.find("employee"), std::string::npos) << output;
  EXPECT_NE(output.find("Everything the demo started and wrote is removed now."), std::string::npos) << output;
  const std::vector<int> left = ProcessesOfGroup(demo.pid());
  EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the demo still run";
}

}  // namespace
}  // namespace qta::test

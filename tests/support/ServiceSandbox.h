#pragma once
// A TestEnvironment with the service installed from a folder of its own: QTA_TALVORA and libFaceId.so are
// linked (or copied) into a temporary folder and registered with "QTA_TALVORA /install", so ImagePath points
// there and the service's logs/ and DDBB.db land in that folder. Everything goes through the real programs
// (QTA_TALVORA, qta-reg, qta-sc), so any test can use it without linking the product.
//
//   ServiceSandbox box;
//   box.Set("QTA_TALVORA_CONF", "refresh-punch-timer-periodically-repetitions", "dword", "30");
//   auto run = box.Run("refresh-punch");        // one due tick, exit 0
//   EXPECT_NE(box.Log().find("Next \"refresh-punch\""), std::string::npos);

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qta::test {

class ServiceSandbox {
 public:
  static constexpr std::string_view ServiceName = "QTA_TALVORA_Service";
  static constexpr std::string_view SettingsFolder = "QTA_TALVORA_CONF";

  // Installs the service; fails the test when the installation fails.
  ServiceSandbox();
  // Kills the service if a test left it running.
  ~ServiceSandbox();
  ServiceSandbox(const ServiceSandbox&) = delete;
  ServiceSandbox& operator=(const ServiceSandbox&) = delete;

  TestEnvironment& env() { return env_; }
  // The service's own folder, ending in "/", and its program there.
  const std::string& folder() const { return folder_; }
  std::string program() const { return folder_ + "QTA_TALVORA"; }

  // qta-reg set FOLDER NAME TYPE VALUE (TYPE: sz, expand_sz, dword, binary, datetime, secret); fails the test on
  // a non-zero exit.
  void Set(std::string_view folder, std::string_view name, std::string_view type, std::string_view value);
  // qta-reg import of the given lines (FOLDER<TAB>NAME<TAB>TYPE<TAB>VALUE).
  void Import(const std::vector<std::string>& lines);
  // qta-reg get FOLDER NAME, without the line break.
  std::string Get(std::string_view folder, std::string_view name);
  // Both task schedules: start minute, repetitions and description, so that ticks are "ready".
  void SetSchedules(int startMinute = 0, int repetitions = 30);

  // QTA_TALVORA run refresh-users|refresh-punch.
  ProcessResult Run(std::string_view task, const std::map<std::string, std::string>& extraEnv = {});
  // qta-sc with the arguments.
  ProcessResult Sc(const std::vector<std::string>& args);

  // Today's log and error files (local date) and their contents ("" while missing).
  std::string LogPath() const;
  std::string ErrorPath() const;
  std::string Log() const { return ReadFile(LogPath()); }
  std::string Errors() const { return ReadFile(ErrorPath()); }
  // The lines of today's log, in order, each without its "date time - " prefix (lines without one left out).
  std::vector<std::string> LogTexts() const;

 private:
  TestEnvironment env_;
  std::string folder_;
};

}  // namespace qta::test

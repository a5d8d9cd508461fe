/*
 * Points one terminal's stored start time at a chosen moment after checking its number and that
 * the settings hold an address for it. No terminal is contacted here, and progress and failures
 * end as a message and an exit code.
 */
#include "service/RefetchCommand.h"

#include <cstdio>
#include <exception>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "common/Text.h"
#include "service/AppServiceMin.h"

namespace qta::refetch {

int RunRefetch(const std::string& terminal, const std::string& since) {
  const char* program = App().AppProgramName.c_str();
  try {
    // The length test comes before std::stoi, so at most four digits are converted and a long
    // number is refused instead of overflowing.
    if (!text::IsPlainDecimal(terminal) || terminal.size() > 4 || std::stoi(terminal) < 1) {
      std::fprintf(stderr, "%s refetch: \"%s\" is not a terminal number (1, 2, ...)\n", program, terminal.c_str());
      return 1;
    }
    const int n = std::stoi(terminal);
    TAPIRegistry settings(App().AppSettingsFolder, false);
    const std::string ip = settings.ReadString(keys::TerminalIp(n));
    if (ip.empty()) {
      std::fprintf(stderr, "%s refetch: there is no terminal %d (%s is empty)\n", program, n,
                   keys::TerminalIp(n).c_str());
      return 1;
    }
    const std::string port = settings.ReadString(keys::TerminalPort(n));
    // Stored before the log line and the printed message, so both describe a start time already
    // written.
    settings.WriteString(keys::LastRead(n), since);
    const std::string line =
        "Terminal " + terminal + " (" + ip + ":" + port + ") is read again from " + since + " by the next punch run";
    TAppService(TAppService::LogOnly{}).GuardarLog("refetch: " + line);
    std::printf("%s\n", line.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s refetch: nothing changed: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace qta::refetch

// qta-sc: service control from the command line, with the parameter text administrators know from the
// original platform ("binPath= /path" or "binPath=/path", options in any letter case).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/CodePage.h"
#include "platform/service/ServiceControl.h"

namespace svc = qta::svc;

namespace {

constexpr const char* Usage =
    "Usage: qta-sc COMMAND [NAME [OPTIONS]]\n"
    "  create NAME binPath= PATH [start= auto|demand|disabled] [DisplayName= TEXT] [depend= A/B] [type= own|share]\n"
    "  delete NAME | start NAME | stop NAME | pause NAME | continue NAME | query NAME\n"
    "  boot                 start every service whose start type is auto\n"
    "  --help               this text\n"
    "query also shows the REASON a service's last start failed, until its next start.\n";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "key= value" (two arguments) or "key=value" (one), keys in lower case.
std::map<std::string, std::string> ParseOptions(const std::vector<std::string>& args, size_t from) {
  std::map<std::string, std::string> options;
  for (size_t i = from; i < args.size(); ++i) {
    const auto eq = args[i].find('=');
    if (eq == std::string::npos) throw UsageError("expected KEY= VALUE, got \"" + args[i] + "\"");
    const std::string key = Lower(args[i].substr(0, eq));
    std::string value = args[i].substr(eq + 1);
    if (value.empty()) {
      if (i + 1 >= args.size()) throw UsageError("no value after \"" + args[i] + "\"");
      value = args[++i];
    }
    options[key] = value;
  }
  return options;
}

uint32_t StartType(const std::string& text) {
  const std::string value = Lower(text);
  if (value == "auto") return svc::SERVICE_AUTO_START;
  if (value == "demand") return svc::SERVICE_DEMAND_START;
  if (value == "disabled") return svc::SERVICE_DISABLED;
  throw UsageError("start= takes auto, demand or disabled, not \"" + text + "\"");
}

svc::ServiceConfig ConfigFrom(const std::map<std::string, std::string>& options) {
  svc::ServiceConfig config;
  for (const auto& [key, value] : options) {
    if (key == "binpath") {
      config.binaryPath = value.find(' ') != std::string::npos && value.front() != '"' ? "\"" + value + "\"" : value;
    } else if (key == "start") {
      config.startType = StartType(value);
    } else if (key == "displayname") {
      config.displayName = value;
    } else if (key == "obj") {
      config.userName = value;
    } else if (key == "depend") {
      size_t start = 0;
      while (start <= value.size()) {
        const auto slash = value.find('/', start);
        const std::string one = value.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!one.empty()) config.dependencies.push_back(one);
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    } else if (key == "type") {
      const std::string type = Lower(value);
      if (type == "own") config.serviceType = svc::SERVICE_WIN32_OWN_PROCESS;
      else if (type == "share") config.serviceType = svc::SERVICE_WIN32_SHARE_PROCESS;
      else throw UsageError("type= takes own or share, not \"" + value + "\"");
    } else {
      throw UsageError("unknown option \"" + key + "=\"");
    }
  }
  if (config.binaryPath.empty()) throw UsageError("create needs binPath=");
  return config;
}

void PrintStatus(const std::string& name, const svc::ServiceStatus& status) {
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  std::printf("        TYPE               : %x\n", status.serviceType);
  std::printf("        STATE              : %u  %s\n", status.currentState, svc::StateName(status.currentState).c_str());
  std::printf("        ACCEPTED           : %u\n", status.controlsAccepted);
  std::printf("        WIN32_EXIT_CODE    : %u\n", status.win32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u\n", status.serviceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", status.checkPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", status.waitHint);
  std::printf("        PID                : %d\n", status.pid);
  if (status.currentState == svc::SERVICE_STOPPED) {
    if (const std::string reason = svc::StartFailureReason(name); !reason.empty())
      std::printf("        REASON             : %s\n", reason.c_str());
  }
}

int Boot() {
  int failures = 0;
  for (const auto& entry : svc::EnumServices()) {
    try {
      if (svc::QueryServiceConfig(entry.name).startType != svc::SERVICE_AUTO_START) continue;
      if (entry.status.currentState != svc::SERVICE_STOPPED) continue;
      svc::StartService(entry.name);
      std::printf("%s: started\n", entry.name.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qta-sc: %s: StartService FAILED: %s\n", entry.name.c_str(), e.what());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command");
  const std::string command = Lower(args[0]);
  if (args.size() == 1 && (command == "--help" || command == "-h" || command == "help")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (command == "boot") {
    if (args.size() != 1) throw UsageError("boot takes no arguments");
    return Boot();
  }
  if (args.size() < 2) throw UsageError(command + " needs a service name");
  const std::string& name = args[1];
  if (command == "create") {
    svc::CreateServiceDefinition(name, ConfigFrom(ParseOptions(args, 2)));
    std::printf("[qta-sc] CreateService SUCCESS\n");
    return 0;
  }
  if (args.size() != 2) throw UsageError(command + " takes only the service name");
  if (command == "delete") {
    svc::DeleteServiceDefinition(name);
    std::printf("[qta-sc] DeleteService SUCCESS\n");
  } else if (command == "start") {
    svc::StartService(name);
    PrintStatus(name, svc::QueryServiceStatus(name));
  } else if (command == "query") {
    svc::QueryServiceConfig(name);  // an unknown name is an error, not a stopped service
    PrintStatus(name, svc::QueryServiceStatus(name));
  } else {
    const std::map<std::string, uint32_t> controls = {{"stop", svc::SERVICE_CONTROL_STOP},
                                                      {"pause", svc::SERVICE_CONTROL_PAUSE},
                                                      {"continue", svc::SERVICE_CONTROL_CONTINUE}};
    const auto control = controls.find(command);
    if (control == controls.end()) throw UsageError("unknown command \"" + args[0] + "\"");
    svc::QueryServiceConfig(name);
    PrintStatus(name, svc::ControlService(name, control->second));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qta-sc: %s\n%s", e.what(), Usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qta-sc: FAILED: %s\n", e.what());
    return 1;
  }
}

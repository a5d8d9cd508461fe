// qta-sc: service control from the command line. It takes the Windows parameter text ("binPath= /path" or
// "binPath=/path", options in any letter case), because administrators' scripts are written in it.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/service/ServiceControl.h"
#include "platform/shell/CodePage.h"
#include "tools/qta-sc/Options.h"

namespace svc = qta::svc;
using qta::sctool::ConfigFrom;
using qta::sctool::ParseOptions;
using qta::sctool::UsageError;

namespace {

// Shown on standard output when asked for and on standard error after a UsageError.
constexpr const char* Usage =
    "Usage: qta-sc COMMAND [NAME [OPTIONS]]\n"
    "  create NAME binPath= PATH [start= auto|demand|disabled] [DisplayName= TEXT] [depend= A/B] [type= own|share]\n"
    "  delete NAME | start NAME | stop NAME | pause NAME | continue NAME | query NAME\n"
    "  boot                 start every service whose start type is auto\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "query also shows the REASON a service's last start failed, until its next start, and exits 1 when the\n"
    "service stopped because its program failed.\n"
    "Where systemd runs, each service is also the unit NAME.service and these commands go through systemctl\n"
    "(QTA_SYSTEMD=0 or 1 forces the choice).\n";

// Shared by start, query and the control commands, so all of them report in the same layout. Type
// is printed in hex without a prefix, checkpoint and wait hint with 0x.
void PrintStatus(const std::string& name, const svc::ServiceStatus& status) {
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  std::printf("        TYPE               : %x\n", status.serviceType);
  std::printf("        STATE              : %u  %s\n", status.currentState,
              svc::StateName(status.currentState).c_str());
  std::printf("        ACCEPTED           : %u\n", status.controlsAccepted);
  std::printf("        WIN32_EXIT_CODE    : %u\n", status.win32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u\n", status.serviceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", status.checkPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", status.waitHint);
  std::printf("        PID                : %d\n", status.pid);
  // The reason is looked up only for a stopped service, and the line is left out when there is
  // none.
  if (status.currentState == svc::SERVICE_STOPPED) {
    if (const std::string reason = svc::StartFailureReason(name); !reason.empty())
      std::printf("        REASON             : %s\n", reason.c_str());
  }
}

// Starts the automatic services one after another in the order EnumServices returns them. Services
// that are not stopped are skipped, so a second boot leaves running ones alone.
int Boot() {
  int failures = 0;
  for (const auto& entry : svc::EnumServices()) {
    // The try stands inside the loop so that one service that cannot be read or started does not
    // keep the rest from starting.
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
  // Returns 1 for any number of failures, not the count, because an exit status keeps only 8 bits
  // and 256 failures would look like success.
  return failures ? 1 : 0;
}

// Returns the exit status and leaves errors to main. The order of the tests matters: commands
// without a service name come first, then create with its options, and only then the commands that
// take exactly one name.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command");
  // Only the command is lowered; the service name is passed on in the letter case given.
  const std::string command = qta::text::Lower(args[0]);
  if (args.size() == 1 && (command == "--help" || command == "-h" || command == "help")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (args.size() == 1 && command == "--version") {
    std::printf("qta-sc %s\n", QTA_VERSION);
    return 0;
  }
  if (command == "boot") {
    if (args.size() != 1) throw UsageError("boot takes no arguments");
    return Boot();
  }
  if (args.size() < 2) throw UsageError(command + " needs a service name");
  const std::string& name = args[1];
  if (command == "create") {
    // The options are parsed and checked in full before the service is created, so a malformed one
    // creates nothing.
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
    // The status is asked for separately after the start, so it shows the state at that moment,
    // which may still be a pending one.
    PrintStatus(name, svc::QueryServiceStatus(name));
  } else if (command == "query") {
    svc::QueryServiceConfig(name);  // an unknown name is an error, not a stopped service
    const svc::ServiceStatus status = svc::QueryServiceStatus(name);
    PrintStatus(name, status);
    // A service stopped by its program's failure (a crash systemd has yet to restart) is not a success.
    if (status.currentState == svc::SERVICE_STOPPED && status.win32ExitCode != 0) return 1;
  } else {
    // stop, pause and continue differ only in the control code, so a table serves all three. A
    // command missing from it is unknown, and this is found before the service is touched.
    const std::map<std::string, uint32_t> controls = {{"stop", svc::SERVICE_CONTROL_STOP},
                                                      {"pause", svc::SERVICE_CONTROL_PAUSE},
                                                      {"continue", svc::SERVICE_CONTROL_CONTINUE}};
    const auto control = controls.find(command);
    if (control == controls.end()) throw UsageError("unknown command \"" + args[0] + "\"");
    // As for query, this call is made for its exception on an unknown name; its result is not
    // used. ControlService then returns the status to print.
    svc::QueryServiceConfig(name);
    PrintStatus(name, svc::ControlService(name, control->second));
  }
  return 0;
}

}  // namespace

// Adds the exit statuses for errors to those of Run: 2 with the usage text for a wrong command
// line, 1 for a failed operation. UsageError derives from std::runtime_error, so its handler must
// come before the general one.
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

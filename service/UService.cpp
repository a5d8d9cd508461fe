/*
 * Turns a command line into one action: print a text, check the configuration, run an
 * administrative command, run one task, or run the service. Commands that need no modules are
 * answered first; the rest use one TServiceContext, owned by the program entry and lent to the
 * service object as a pointer. The constructor installs the event handlers, ServiceCreate sets the
 * application identity, and ServiceExecute registers two periodic tasks with a TAppService host
 * and then processes requests until terminated. A single task run uses the same preparation and
 * task bodies, but fires its timer by hand and returns an exit status.
 */
#include "service/UService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "platform/service/ServiceControl.h"
#include "platform/shell/CodePage.h"
#include "service/AdminCommandLine.h"
#include "service/ConfigCheck.h"
#include "service/ServiceContext.h"
#include "service/TaskRefreshPunch.h"
#include "service/TaskRefreshUsers.h"

namespace qta {
namespace {

// The users task is registered with the smaller figure, 15 against 60; a single run passes 0 in
// the same place.
constexpr int UsersFirstTickSeconds = 15;
constexpr int PunchFirstTickSeconds = 60;
// Goes into the application identity and into the --version answer, so the two agree.
constexpr const char* ServiceVersion = "V.3.3.0";

// Printed on standard output when help is asked for, and on standard error after a malformed run
// command or an unknown mode. The 120 s in the text is typed by hand and has to change together
// with DefaultRunLockWait.
constexpr const char* Usage =
    "Usage: QTA_TALVORA [COMMAND]\n"
    "  (none)                      the service itself, as qta-sc start QTA_TALVORA_Service starts it\n"
    "  --foreground                run the service in this terminal until Ctrl+C or SIGTERM\n"
    "  /install | --install        register the service (ImagePath is this program)\n"
    "  /uninstall | --uninstall    remove the service's registration\n"
    "  run refresh-users|refresh-punch [--wait SECONDS]\n"
    "                              run one task now; exit 0 when it ran to its end, 1 when it did not run or\n"
    "                              ended in error (the reason on standard error and in the log). A run of the\n"
    "                              same task under way on the same store (the service's) is waited for, 120 s\n"
    "                              unless told; still under way then, this one does not run (exit 1). Ctrl+C\n"
    "                              or SIGTERM ends a punch delivery after the call in flight (exit 1)\n"
    "  check                       look at the settings, stored secrets, terminals and accounts; one line per\n"
    "                              finding with what to do; exit 0 when all is well, 1 otherwise\n"
    "  status [--json]             the service's state, its tasks' last and next runs, queued and refused\n"
    "                              punches, the terminals' reads, the database and the logs\n"
    "  refused list [--since DATE | --dismissed] [--json]\n"
    "                              the punches Factorial refused, with their id, report and whether their\n"
    "                              outcome is unknown (Factorial may hold them); or the dismissed ones\n"
    "  refused requeue (--all | --since DATE | --id ID) [--include-unknown]\n"
    "                              put refused punches back into the queue for the next punch run; those of\n"
    "                              unknown outcome only by --id or with --include-unknown\n"
    "  refused dismiss (--all | --since DATE | --id ID)\n"
    "                              never send these refused punches: they leave the refused list\n"
    "                              DATE: local 2026-12-19, 2026-12-19T08:00 or 2026-12-19T08:00:00\n"
    "  --help | --version          this text, the version\n";

// How long "run" waits by default for a run of the same task under way (the service's own tick) to end.
constexpr std::chrono::seconds DefaultRunLockWait{120};
// One day. The limit is inclusive: 86400 is accepted, 86401 is refused.
constexpr long MaxRunLockWaitSeconds = 86400;

// The wait of "run TASK [--wait SECONDS]", or nothing (and what is wrong on standard error) when the command line
// is not one known task with an optional wait.
std::optional<std::chrono::seconds> RunLockWaitOf(const std::vector<std::string>& args) {
  // The word "run" itself is args[0], so a task alone makes two arguments and a task with its wait
  // makes four. A trailing --wait without a number makes three and is refused here.
  if (args.size() != 2 && args.size() != 4) {
    std::fprintf(stderr, "QTA_TALVORA: run needs one task\n%s", Usage);
    return std::nullopt;
  }
  if (args[1] != keys::TaskRefreshPunch && args[1] != keys::TaskRefreshUsers) {
    std::fprintf(stderr, "Unknown task \"%s\": use refresh-users or refresh-punch\n", args[1].c_str());
    return std::nullopt;
  }
  if (args.size() == 2) return DefaultRunLockWait;
  long seconds = -1;
  const std::string& text = args[3];
  // The whole text must be a number: "30s" parses as 30 but stops at the "s", so end falls short
  // and it is refused. A number too large for long sets error, and "-5" parses but fails the range
  // test.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (args[2] != "--wait" || error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
      seconds > MaxRunLockWaitSeconds) {
    std::fprintf(stderr, "QTA_TALVORA: run %s takes only --wait SECONDS (0 to %ld)\n", args[1].c_str(),
                 MaxRunLockWaitSeconds);
    return std::nullopt;
  }
  return std::chrono::seconds(seconds);
}

// Each destination has its own try block, so a failure of the first does not keep the reason from
// the second, and no std::exception from either reaches the caller, which still has its exit
// status to return.
void RecordStartFailure(const std::string& serviceName, const std::string& reason) {
  try {
    svc::ReportStartFailure(serviceName, 2, reason);
  } catch (const std::exception&) {
    // The log line below is the other place the reason goes.
  }
  try {
    TAppService(nullptr).GuardarLog(App().AppProgramName + ": " + reason);
  } catch (const std::exception&) {
    // No log folder: the status is all that can carry the reason.
  }
}

}  // namespace

// The handlers capture this, so the object must stay at its address while the framework can call
// them. A null ctx is accepted here and raises only when Context() is called.
TQTA_TemplateService_Service::TQTA_TemplateService_Service(TServiceContext* ctx) : ctx_(ctx) {
  OnCreate = [this](svc::TService&) { ServiceCreate(); };
  AfterInstall = [this](svc::TService&) { ServiceAfterInstall(); };
  OnExecute = [this](svc::TService&) { ServiceExecute(); };
  OnStop = [this](svc::TService&, bool& stopped) { ServiceStop(stopped); };
}

// The identity has to be set first, because the two names below are read back from it.
void TQTA_TemplateService_Service::ServiceCreate() {
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", ServiceVersion, "", 1, AppKind::Service);
  Name = App().AppServiceName;
  DisplayName = App().AppServiceDisplayName;
}

void TQTA_TemplateService_Service::ServiceAfterInstall() { TAppService::AfterInstall(); }

TServiceContext& TQTA_TemplateService_Service::Context() {
  if (ctx_ == nullptr) throw std::logic_error("the service was created only to register or remove itself");
  return *ctx_;
}

// Either step may raise, and the callers differ in what follows: ServiceExecute logs the error and
// keeps running, while RunTaskOnce logs it and returns 1.
void TQTA_TemplateService_Service::PrepareModules() {
  TServiceContext& ctx = Context();
  ctx.DM_apiFACTORIAL.OAuth2();
  ctx.DM_Comuns.client_id = TDM_Comuns::ClientIdFromSettings();
}

// The try block covers preparation and registration but not the loop. If PrepareModules raises,
// neither task is registered, yet the service stays up and goes on processing requests until it is
// told to stop.
void TQTA_TemplateService_Service::ServiceExecute() {
  host_ = std::make_unique<TAppService>(this, Context().HeartbeatStep);
  try {
    PrepareModules();
    host_->TimerPeriodically_Afegir(
        keys::TaskRefreshUsers, [this](TAppService& h) { TimerRefreshUsers(h); }, UsersFirstTickSeconds, false);
    // The last argument is true for punches and false for users. RunTaskOnce passes the same
    // values through its punch flag, so a change here belongs there too.
    host_->TimerPeriodically_Afegir(
        keys::TaskRefreshPunch, [this](TAppService& h) { TimerRefreshPunch(h); }, PunchFirstTickSeconds, true);
  } catch (const std::exception& e) {
    host_->GuardarLog(App().AppProgramName + ": ERROR on \"ServiceExecute: \"" + e.what() + "\r\n");
  }
  while (!Terminated()) ProcessRequests(true);
  // Written here rather than when the stop is accepted: a stop accepted between two punches of a drain is
  // still followed by the run's own last lines.
  host_->GuardarLog("Service Stopped");
  // Released last, because the line above still writes through the host.
  host_.reset();
}

// Every stop request is accepted at once; the actual end comes when the loop in ServiceExecute
// sees Terminated().
void TQTA_TemplateService_Service::ServiceStop(bool& Stopped) { Stopped = true; }

// The qta:: prefix selects the free function. Without it the name would find this one-parameter
// member and the call would not compile.
void TQTA_TemplateService_Service::TimerRefreshUsers(TAppService& host) { qta::TimerRefreshUsers(Context(), host); }

void TQTA_TemplateService_Service::TimerRefreshPunch(TAppService& host) { qta::TimerRefreshPunch(Context(), host); }

// Works in a fixed order: host, preparation, log probe, then one timer that is registered and
// fired directly, with no request loop. Each return after the host exists releases it first.
int TQTA_TemplateService_Service::RunTaskOnce(std::string_view task, std::chrono::seconds lockWait) {
  const bool punch = task == keys::TaskRefreshPunch;
  // Ctrl+C or SIGTERM during a drain ends it after the call in flight instead of cutting that call.
  if (punch) TakeStopSignals();
  // Context() is evaluated inside this block, so a null context also ends in status 2. There is no
  // host to log through yet, so the reason goes to standard error only.
  try {
    host_ = std::make_unique<TAppService>(this, Context().HeartbeatStep);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot start: %s\n", App().AppProgramName.c_str(), e.what());
    return 2;
  }
  try {
    PrepareModules();
  } catch (const std::exception& e) {
    host_->GuardarLog(App().AppProgramName + ": ERROR on \"ServiceExecute: \"" + e.what() + "\r\n");
    std::fprintf(stderr, "%s: %s\n", App().AppProgramName.c_str(), e.what());
    host_.reset();
    return 1;
  }
  // GuardarLog never fails its caller, so a log that cannot be written is found here: a run nobody can read
  // about must not look like a good one.
  if (const int fd = ::open(host_->LogFilePath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640); fd < 0) {
    std::fprintf(stderr, "%s: cannot write the log %s: %s\n", App().AppProgramName.c_str(),
                 host_->LogFilePath().c_str(), std::strerror(errno));
    host_.reset();
    return 1;
  } else {
    ::close(fd);
  }
  // Calls the same two members as the periodic timers, so a manual run does the same work as a
  // tick of the service.
  TEventExecute body = [this, punch](TAppService& h) { punch ? TimerRefreshPunch(h) : TimerRefreshUsers(h); };
  auto& timer = host_->TimerPeriodically_Afegir(task, std::move(body), 0, punch);
  // Has to be set before OnTimer is called below, since that call runs the task.
  timer.RunLockWait = lockWait;
  const TickOutcome outcome = host_->TimerPeriodically_OnTimer(timer);
  if (outcome != TickOutcome::Ran) {
    // A tick can end without running and leave no error text; the general phrase then stands in
    // for the reason.
    const std::string reason = host_->LastTickError().empty() ? "it did not run" : host_->LastTickError();
    std::fprintf(stderr, "%s: %s: %s\n  --> see %s\n", App().AppProgramName.c_str(), std::string(task).c_str(),
                 reason.c_str(), host_->LogFilePath().c_str());
  }
  host_.reset();
  return outcome == TickOutcome::Ran ? 0 : 1;
}

// The order of the tests matters: help and version come before any object is built, and a run
// command is validated before the modules are created. Status 2 means a malformed run command or
// modules that could not be created; otherwise the chosen branch supplies the status.
int ServiceProgramMain(const std::vector<std::string>& args) {
  qta::cp::EnsureUtf8Locale();
  // Answered before anything reads the deployment file or the settings.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("QTA_TALVORA %s\n", ServiceVersion);
    return 0;
  }
  svc::TServiceApplication Application;
  if (args.size() == 1 && args[0] == "check") {
    // The object is needed for its ServiceCreate handler, which sets the application identity; no
    // task runs, so the context is null.
    TQTA_TemplateService_Service service(nullptr);
    Application.CreateForm(service);
    return check::RunConfigCheck(App().AppSettingsFolder);
  }
  if (IsAdminCommand(args)) {
    TQTA_TemplateService_Service service(nullptr);
    Application.CreateForm(service);
    return RunAdminCommand(args);
  }
  const bool runOnce = !args.empty() && args[0] == "run";
  std::optional<std::chrono::seconds> lockWait;
  // An empty result has already been explained on standard error. Past this line a run command has
  // a known task in args[1] and a value in lockWait, which the call to RunTaskOnce relies on.
  if (runOnce && !(lockWait = RunLockWaitOf(args))) return 2;
  const svc::RunMode mode = runOnce ? svc::RunMode::Unknown : svc::ParseRunMode(args);
  // The modules live until the program ends.
  std::unique_ptr<TServiceContext> ctx;
  // The failure is kept rather than reported at once, because recording it needs service.Name,
  // which is filled in only when the service object has been created.
  std::string startFailure;
  const bool underManager = mode == svc::RunMode::Controlled || mode == svc::RunMode::Systemd;
  if (runOnce || underManager || mode == svc::RunMode::Foreground) {
    try {
      ctx = std::make_unique<TServiceContext>();
    } catch (const std::exception& e) {
      startFailure = std::string("cannot start: ") + e.what();
    }
  }
  // Declared after ctx and therefore destroyed before it, so the pointer stays valid for the
  // object's whole life.
  TQTA_TemplateService_Service service(ctx.get());
  Application.CreateForm(service);
  if (!startFailure.empty()) {
    std::fprintf(stderr, "QTA_TALVORA: %s\n", startFailure.c_str());
    // Started by qta-sc or systemd, nobody watches standard error: the reason goes where qta-sc query and the
    // log show it.
    if (underManager) RecordStartFailure(service.Name, startFailure);
    return 2;
  }

  if (runOnce) return service.RunTaskOnce(args[1], *lockWait);
  const int status = Application.Run(mode);
  // A run command has returned by now, so Unknown here means that ParseRunMode did not recognise
  // the arguments.
  if (mode == svc::RunMode::Unknown) std::fputs(Usage, stderr);
  return status;
}

}  // namespace qta

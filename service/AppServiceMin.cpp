/*
 * Runs the service's periodic tasks and keeps its log and error files. Each task has a timer that
 * ticks about once a minute, and the next-run time in the settings store decides whether a tick
 * does any work. A due tick takes the task's run lock, stores the following run time, sends the
 * heartbeat if the task asks for one, runs the task and stores how it ended. Log lines go to a
 * file named from the clock and then to the journal. The service's folder is settled at
 * construction, and the log, state and lock paths derive from it.
 */
#include "service/AppServiceMin.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/service/ServiceFolders.h"
#include "service/JournalEcho.h"
#include "service/LogFiles.h"
#include "service/RunLock.h"

namespace qta {

namespace {

// How often a task checks whether it is due, not how often it runs; a run can therefore start up
// to about a minute after its stored time.
constexpr uint32_t TickIntervalMs = 60000;
const char* const CRLF = "\r\n";

// The line as the day's file holds it: every line break of the text becomes CR LF, and the line ends in one.
std::string FileLine(std::string_view stamp, std::string_view text) {
  std::string line = std::string(stamp) + " - ";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      line += CRLF;
      // Skips the LF of a CR LF pair, so that "a\r\nb" gets one line break and not two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  return line + CRLF;
}

// The program path of the service key's ImagePath: a leading and then a trailing double quote removed.
std::string ProgramPathOf(std::string imagePath) {
  if (!imagePath.empty() && imagePath.front() == '"') imagePath.erase(0, 1);
  if (!imagePath.empty() && imagePath.back() == '"') imagePath.pop_back();
  return imagePath;
}

// Keeps the trailing slash, since callers append file names directly: "/opt/app/prog" gives
// "/opt/app/". A path without a slash gives an empty string.
std::string FolderOf(const std::string& programPath) {
  const auto slash = programPath.rfind('/');
  return slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
}

std::string RunningProgramFolder() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : FolderOf(path.string());
}

std::string Strftime(const char* format, const std::tm& parts) {
  char buffer[128];
  // strftime returns 0 when the text does not fit, which makes the result empty rather than cut
  // off.
  const size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, n);
}

}  // namespace

// Date and time follow the formats of the process locale, so the look of the stamp depends on the
// locale set before.
std::string LogTimestamp(TDateTime when) {
  const std::tm parts = ToLocalTm(when);
  return Strftime(nl_langinfo(D_FMT), parts) + " " + Strftime(nl_langinfo(T_FMT), parts);
}

// Opens the service key for writing, settles the folder and creates the logs folder before the
// first line is logged. A failure in these steps leaves as std::runtime_error with the same text,
// so no service object exists without its folder.
TAppService::TAppService(svc::TService* owner, THeartbeatFn heartbeat, TClock clock)
    : owner_(owner), heartbeat_(std::move(heartbeat)), clock_(std::move(clock)) {
  try {
    {
      TAPIRegistry serviceKey(App().AppServiceName, true);
      serviceKey.WriteString(keys::ServiceDescription, App().AppTitle + " - " + App().AppVersion);
      const std::string programPath = ProgramPathOf(serviceKey.ReadString(keys::ServiceImagePath));
      // Run without a registration (in the foreground): the logs go beside the running program.
      pathServei_ = programPath.empty() ? RunningProgramFolder() : FolderOf(programPath);
    }
    std::filesystem::create_directories(svc::LogsFolderFor(pathServei_));
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
  GuardarLog(App().AppProgramName + ": Start - " + App().AppVersion + CRLF);
}

// Serves callers that only need the logs and paths: without an owner, StopRequested is always
// false. The folder lookup stands outside the guard, so an unreadable settings store still throws,
// while a logs folder that cannot be created does not.
TAppService::TAppService(LogOnly, TClock clock) : owner_(nullptr), clock_(std::move(clock)) {
  pathServei_ = ServiceFolder();
  try {
    std::filesystem::create_directories(svc::LogsFolderFor(pathServei_));
  } catch (const std::exception&) {
    // The lines are lost as any log line is when the folder cannot be written.
  }
}

// Finds the folder with read access only, unlike the service's constructor, which writes to the
// key. Only a missing key or value falls back to the running program's folder; a read error
// throws, so that data is not silently looked for in another place.
std::string TAppService::ServiceFolder() {
  reg::HKEY key = nullptr;
  const auto status =
      reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, TAPIRegistry::FolderPath(App().AppServiceName), reg::KEY_READ, &key);
  if (status == reg::ERROR_FILE_NOT_FOUND) return RunningProgramFolder();
  if (status != reg::ERROR_SUCCESS)
    throw std::runtime_error("the settings store " + reg::HivePath() + " cannot be read (" + reg::RegErrorText(status) +
                             ")");
  uint32_t type = reg::REG_NONE;
  std::vector<uint8_t> data;
  const auto read = reg::RegQueryValue(key, keys::ServiceImagePath, &type, &data);
  // Closed before the value is decoded, because the code below can throw.
  reg::RegCloseKey(key);
  std::string programPath;
  if (read == reg::ERROR_SUCCESS && (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ))
    programPath = ProgramPathOf(reg::RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size())));
  else if (read != reg::ERROR_FILE_NOT_FOUND && read != reg::ERROR_SUCCESS)
    throw std::runtime_error("the service's registration cannot be read (" + reg::RegErrorText(read) + ")");
  // Not registered: a task run in the foreground keeps its data beside the program, as here.
  return programPath.empty() ? RunningProgramFolder() : FolderOf(programPath);
}

TAppService::~TAppService() {
  for (OpenLogFile* file : {&logFile_, &errorFile_})
    if (file->fd >= 0) ::close(file->fd);
}

std::string TAppService::RunLockPath(std::string_view task) const {
  return svc::StateFolderFor(pathServei_) + std::string(task) + ".lock";
}

bool TAppService::StopRequested() const { return owner_ != nullptr && owner_->StopRequested(); }

std::string TAppService::LogFilePath() const { return svc::LogsFolderFor(pathServei_) + logs::LogFileName(clock_()); }

std::string TAppService::ErrorFilePath() const {
  return svc::LogsFolderFor(pathServei_) + logs::ErrorFileName(clock_());
}

// Opens the file on first use and keeps the descriptor for later lines. Failures are swallowed, so
// a caller cannot learn from here that a line was lost.
void TAppService::AppendLine(OpenLogFile& file, const std::string& path, std::string_view s) const {
  try {
    const std::string line = FileLine(LogTimestamp(clock_()), s);
    // The day's file stays open while it is the day's; one that was removed meanwhile is made again.
    struct stat info {};
    // Reopens when the path changed with the day or when the link count is 0, meaning the file was
    // deleted while open and further lines would vanish with it.
    if (file.fd >= 0 && (file.path != path || ::fstat(file.fd, &info) != 0 || info.st_nlink == 0)) {
      ::close(file.fd);
      // Marks the file as closed before the open below, so that a failed open neither leaves a
      // stale descriptor nor makes the destructor close it twice.
      file.fd = -1;
    }
    if (file.fd < 0) {
      file.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
      if (file.fd < 0) return;
      file.path = path;
    }
    // One appending write: the day's earlier lines are never rewritten, so a crash cannot lose them.
    if (::write(file.fd, line.data(), line.size()) < 0) {
    }
  } catch (...) {
    // A log line never stops the caller.
  }
}

void TAppService::GuardarLog(std::string_view s) const { GuardarLog(s, JournalPriority::Info); }

void TAppService::GuardarLog(std::string_view s, JournalPriority priority) const {
  AppendLine(logFile_, LogFilePath(), s);
  EchoToJournal(priority, s);
}

void TAppService::GuardarError(std::string_view s) const {
  AppendLine(errorFile_, ErrorFilePath(), s);
  EchoToJournal(JournalPriority::Error, s);
}

void TAppService::AfterInstall() {
  TAPIRegistry serviceKey(App().AppServiceName, true);
  serviceKey.WriteString(keys::ServiceDescription, App().AppProgramName + " - PRE-INSTAL");
}

// Registers a task and starts its timer. The timer is heap-allocated and owned by this object, so
// the returned reference survives later registrations.
TTimerAppService& TAppService::TimerPeriodically_Afegir(std::string_view nom, TEventExecute procedure_to_execute,
                                                        int iniciar_seg, bool _notificar_keep_alive) {
  auto& timer = *timers_.emplace_back(std::make_unique<TTimerAppService>());
  timer.TagName = std::string(nom);
  timer.SetEnabled(false);
  timer.Tag = _notificar_keep_alive ? 1 : 0;
  timer.OnTimer = [this](svc::TTimer& sender) { TimerPeriodically_OnTimer(static_cast<TTimerAppService&>(sender)); };
  timer.OnTimerExecute = std::move(procedure_to_execute);
  // Only the first tick uses this delay, with negative values taken as 0; the handler then
  // switches to TickIntervalMs. The timer is still disabled here, so the countdown starts at
  // SetEnabled(true) below.
  timer.SetInterval(static_cast<uint32_t>(std::max(iniciar_seg, 0)) * 1000u);
  try {
    TAPIRegistry settings(App().AppSettingsFolder, true);
    // Storing the present time as the next run makes the first tick find the task due. If this
    // fails, the timer still starts and the time already stored decides.
    settings.WriteDateTime(keys::TaskNext(nom), clock_());
  } catch (const std::exception& e) {
    GuardarLog(App().AppServiceName + ": \"TimerPeriodically_Afegir\" ERROR: " + e.what());
  }
  timer.SetEnabled(true);
  return timer;
}

// Lets a task report a failure without throwing. Only the first reason of a tick is kept, and the
// tick then ends as Failed.
void TAppService::NoteTaskError(std::string_view reason) {
  if (lastTickError_.empty()) lastTickError_ = std::string(reason);
}

// Handles one tick: NotDue when the stored time lies ahead, otherwise Ran or Failed. Standard
// exceptions are logged and become Failed, so they do not reach the timer loop.
TickOutcome TAppService::TimerPeriodically_OnTimer(TTimerAppService& Sender) {
  const std::string& N = Sender.TagName;
  lastTickError_.clear();
  TickOutcome outcome = TickOutcome::NotDue;
  // Disabled for the whole tick, so the timer cannot fire again if the task dispatches timers
  // itself. Enabling it at the end restarts the countdown, which puts a full interval after the
  // run.
  Sender.SetEnabled(false);
  Sender.SetInterval(TickIntervalMs);
  std::optional<TAPIRegistry> settings;
  // Also called from the error handlers, so it must not throw; it gives an empty text when the
  // folder is not open or the value cannot be read.
  auto description = [&] {
    try {
      return settings ? settings->ReadString(keys::TaskDescription(N)) : std::string();
    } catch (const std::exception&) {
      return std::string();
    }
  };
  // Set once the run began (its last-run time stored): from then on how it ended is stored beside it.
  bool began = false;
  // Does nothing for a tick that failed before its run began, which leaves the previous run's
  // result in place. Its own write errors are only logged, so that the timer is still enabled
  // afterwards.
  auto storeResult = [&](bool ok, const std::string& error) {
    if (!began) return;
    try {
      settings->WriteString(keys::TaskLastResult(N), ok ? "ok" : "failed");
      settings->WriteString(keys::TaskLastError(N), error);
    } catch (const std::exception& e) {
      GuardarLog(App().AppServiceName + ": the result of \"" + N + "\" could not be stored: " + e.what(),
                 JournalPriority::Error);
    }
  };
  try {
    // Opening is inside the guard: a tick that fails to open the folder must not leave the timer disabled.
    settings.emplace(App().AppSettingsFolder, true);
    int R = 0, S = 0;
    try {
      R = settings->ReadInteger(keys::TaskRepetitions(N));
      S = settings->ReadInteger(keys::TaskStartTime(N));
      // The repetition is the divisor in NextRunAt, so 0 must not get that far.
      if (R < 1) throw std::runtime_error("\"" + keys::TaskRepetitions(N) + "\" must be at least 1.");
    } catch (const std::exception& e) {
      throw std::runtime_error(App().AppServiceName + ": \"" + description() + "\" NOT ready (" + e.what() + ")." +
                               CRLF + "  --> Execute \"" + App().AppProgramName + "_Settings\" to finish installation");
    }
    const TDateTime T = settings->ReadDateTime(keys::TaskNext(N));
    // The lock is tried only when the task is due, and it is held to the end of this try block,
    // through the run and the storing of its normal result.
    const std::optional<TRunLock> lock = T > clock_() ? std::nullopt : RunLockOrReason(N, Sender.RunLockWait);
    if (lock) {
      const std::string D = description();
      GuardarLog("************** " + D + " ****************");
      const TDateTime next = TimerPeriodically_NextRun(S, R);
      // Stored before the task runs, so a task that fails or takes the process down waits for its
      // next slot instead of being repeated at every tick.
      settings->WriteDateTime(keys::TaskNext(N), next);
      // Only for the administrator's status: nothing reads it back to decide a run.
      settings->WriteDateTime(keys::TaskLast(N), clock_());
      began = true;
      if (Sender.Tag == 1 && heartbeat_) heartbeat_(*this, next);
      if (Sender.OnTimerExecute) Sender.OnTimerExecute(*this);
      // A task that noted an error still reaches the END line; one that threw goes to the handler
      // below instead.
      outcome = lastTickError_.empty() ? TickOutcome::Ran : TickOutcome::Failed;
      storeResult(outcome == TickOutcome::Ran, lastTickError_);
      const DateTimeParts p = DecodeDateTime(next);
      GuardarLog(fmt::format("Next \"{}\" day {:02d} at {:02d}:{:02d}", N, p.day, p.hour, p.minute));
      GuardarLog("************ END. \"" + D + "\" *************" + CRLF);
    }
  } catch (const std::exception& e) {
    GuardarLog(App().AppServiceName + ": \"" + description() + " ERROR: " + e.what() + CRLF);
    lastTickError_ = e.what();
    outcome = TickOutcome::Failed;
    storeResult(false, lastTickError_);
  }
  Sender.SetEnabled(true);
  return outcome;
}

// Returns a held lock or throws, never an empty optional. The wait is rounded up to whole seconds
// in the message: 1500 ms reads as 2 s.
std::optional<TRunLock> TAppService::RunLockOrReason(const std::string& task, std::chrono::milliseconds wait) {
  const std::string path = RunLockPath(task);
  std::optional<TRunLock> lock = TRunLock::Acquire(path, wait);
  if (lock) return lock;
  // Nothing of the run is done, its next time included: the next tick finds it due again.
  const std::string holder = TRunLock::Holder(path);
  throw std::runtime_error(
      fmt::format("another \"{}\" run is under way on this store (process {}, lock {}){}", task,
                  holder.empty() ? "unknown" : holder, path,
                  wait.count() > 0 ? fmt::format(": still under way after {} s, not run", (wait.count() + 999) / 1000)
                                   : std::string(": not run, the next tick tries again")));
}

// Gives the first slot strictly after now's minute, on a grid of R minutes through minute S of the
// day. With S = 480 and R = 60, 09:05 is minute 545: Q is about 1.08, K becomes 2 and X is 600, or
// 10:00. The grid also extends before S: at 06:40 the result is 07:00.
TDateTime TAppService::NextRunAt(int S, int R, TDateTime now) {
  const DateTimeParts p = DecodeDateTime(now);
  const int M = p.hour * 60 + p.minute;
  const float Q = static_cast<float>(M - S) / static_cast<float>(R);
  int K = static_cast<int>(std::trunc(Q));
  // Rounds up only when a fraction is left; trunc has already rounded negative values up.
  if (Q - static_cast<float>(K) > 0) K += 1;
  int X = S + K * R;
  // A time exactly on a slot moves to the following one, otherwise the run just started would be
  // due again at once.
  if (X == M) X = M + R;
  const TDateTime midnight = EncodeDateTime(DateTimeParts{p.year, p.month, p.day, 0, 0, 0, 0});
  // Date values count in days, so X of 1440 or more falls on a later day: 1920 is 08:00 tomorrow.
  return midnight + X / 1440.0;
}

TDateTime TAppService::TimerPeriodically_NextRun(int S, int R) const { return NextRunAt(S, R, clock_()); }

}  // namespace qta

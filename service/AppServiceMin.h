#pragma once
// The task host of the service: the daily log files every service module writes to, and the named periodic
// tasks whose schedule lives in the settings folder (so the settings program can change it while the service
// runs). Each task is a TTimerAppService that wakes up once a minute and runs its body when the stored next-run
// time has come.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "platform/service/Timer.h"
#include "service/RunLock.h"

namespace qta {

namespace svc {
class TService;
}

class TAppService;

// A task body: runs on the service thread, logs through the host it is given.
using TEventExecute = std::function<void(TAppService& host)>;
// Where the host takes "now" from; tests drive time through it.
using TClock = std::function<TDateTime()>;
// The heartbeat step, given to the host by whoever owns it. A due tick of a task whose Tag is 1 calls it after
// the task's new next-run time has been stored and before the body, with the host (pathServei, GuardarLog) and
// that new next-run time T'. It writes its own log lines and returns nothing. It fails by throwing an exception
// whose what() is the step's whole message (it carries its own prefix): the tick then writes its failure line
// (AppServiceName: "D ERROR: message), skips the body and the Next and END lines, and keeps T' stored. While it
// is empty the tick skips the step and runs the body.
using THeartbeatFn = std::function<void(TAppService& host, TDateTime nextRun)>;

class TTimerAppService : public svc::TTimer {
 public:
  std::string TagName;           // the task's name; prefixes its settings keys
  TEventExecute OnTimerExecute;  // may be empty
  // How long a due tick waits for another run of this task on the same store (another process) to end before
  // it gives up; the service's own ticks do not wait, the next tick tries again.
  std::chrono::milliseconds RunLockWait{0};
  // Tag (inherited): 1 when the heartbeat step runs before the body, 0 otherwise.
};

// What one tick of a task did: nothing (not due yet), ran its body to the end, or failed (not ready, settings or
// store unusable, or the body reported an error through NoteTaskError).
enum class TickOutcome { NotDue, Ran, Failed };

class TAppService {
 public:
  // The service-key step (Description, ImagePath, pathServei), the logs folder, the file templates and the
  // start line. Raises the failing step's message. owner may be null (no service object, as in a single run).
  explicit TAppService(svc::TService* owner, THeartbeatFn heartbeat = nullptr, TClock clock = Now);
  // A host that only writes log lines into the registered service's folder, for the administrator's commands
  // that change the service's data: no service-key step, no start line, no tasks.
  struct LogOnly {};
  explicit TAppService(LogOnly, TClock clock = Now);
  ~TAppService();
  TAppService(const TAppService&) = delete;
  TAppService& operator=(const TAppService&) = delete;

  // The service program's folder, ending in "/".
  const std::string& pathServei() const { return pathServei_; }
  svc::TService* owner() const { return owner_; }
  TDateTime now() const { return clock_(); }

  // One line "date time - s" appended to today's log or error file; never raises.
  void GuardarLog(std::string_view s) const;
  void GuardarError(std::string_view s) const;
  // The lock file beside the store that keeps one run of the task at a time on it.
  std::string RunLockPath(std::string_view task) const;
  // Whether a stop of the service was asked for: long work asks between two of its steps and ends there. Serves
  // the stop requests waiting (never a timer); false without an owner.
  bool StopRequested() const;

  // Today's files (by the host's clock).
  std::string LogFilePath() const;
  std::string ErrorFilePath() const;

  // The folder of the registered service's program (its ImagePath), ending in "/"; this program's folder when the
  // service is not registered, as for a task run in the foreground. Reads the service key and writes nothing.
  static std::string ServiceFolder();
  // Writes the pre-install description to the service key.
  static void AfterInstall();

  // Registers a task: first tick after iniciar_seg seconds, next-run time stored as now so that the first tick
  // runs it. Returns the task's timer (owned by the host).
  TTimerAppService& TimerPeriodically_Afegir(std::string_view nom, TEventExecute procedure_to_execute, int iniciar_seg,
                                             bool _notificar_keep_alive);
  // The tick of every task timer; a single run ("run TASK") turns its outcome into the exit status.
  TickOutcome TimerPeriodically_OnTimer(TTimerAppService& Sender);
  // A task body that catches and logs its own failure calls this, so the tick counts as failed.
  void NoteTaskError(std::string_view reason);
  // Why the last tick failed ("" when it did not).
  const std::string& LastTickError() const { return lastTickError_; }
  // The first minute of the series S + k * R strictly after now's minute, as a date-time.
  TDateTime TimerPeriodically_NextRun(int S, int R) const;
  static TDateTime NextRunAt(int S, int R, TDateTime now);

  const std::vector<std::unique_ptr<TTimerAppService>>& Timer_Control() const { return timers_; }

 private:
  struct OpenLogFile {
    std::string path;
    int fd = -1;
  };
  // The task's run lock, waited for up to wait; raises the reason when another run still holds it.
  std::optional<TRunLock> RunLockOrReason(const std::string& task, std::chrono::milliseconds wait);
  void AppendLine(OpenLogFile& file, const std::string& path, std::string_view s) const;

  svc::TService* owner_;
  THeartbeatFn heartbeat_;
  TClock clock_;
  std::string pathServei_;
  std::vector<std::unique_ptr<TTimerAppService>> timers_;
  std::string lastTickError_;
  // The day's log and error files, kept open by the const writers.
  mutable OpenLogFile logFile_;
  mutable OpenLogFile errorFile_;
};

// The line prefix: the local date and time in the locale's short-date and long-time formats.
std::string LogTimestamp(TDateTime when);

}  // namespace qta

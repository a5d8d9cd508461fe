#include "service/PunchDelivery.h"

#include <charconv>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/SettingsKeys.h"
#include "common/WorkCodeKeys.h"
#include "common/apiFACTORIAL.h"
#include "service/AppServiceMin.h"
#include "service/AttendanceBody.h"
#include "service/DDBB.h"
#include "service/ServiceContext.h"

namespace qta {
namespace {

constexpr int FactorialAccount = 1;

struct TnaKeyCall {
  std::string_view key;
  std::string_view endpointSetting;
  std::string_view logPrefix;
};

constexpr TnaKeyCall TnaKeyCalls[] = {
    {"in", keys::EndpointClockIn, "clock_in: "},
    {"out", keys::EndpointClockOut, "clock_out: "},
    {"start", keys::EndpointBreakStart, "break_start: "},
    {"end", keys::EndpointBreakEnd, "break_end: "},
    {"io", keys::EndpointToggle, "toggle: "},
};

const TnaKeyCall* FindTnaKeyCall(std::string_view key) {
  for (const TnaKeyCall& call : TnaKeyCalls)
    if (call.key == key) return &call;
  return nullptr;
}

// The work code as the terminal gave it, as an integer (decimal, optional sign).
int WorkCodeNumber(const std::string& workcode) {
  int value = 0;
  const char* first = workcode.data();
  const char* last = first + workcode.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last)
    throw std::invalid_argument(fmt::format("'{}' is not a valid integer value", workcode));
  return value;
}

// In front of the report of a call that left without a whole answer coming back: Factorial may hold the punch.
constexpr std::string_view UnansweredCallReport =
    "outcome unknown: the request left but no whole answer came back; check the employee's attendance in "
    "Factorial before requeueing it: ";
static_assert(UnansweredCallReport.starts_with(TdmDDBB::UnknownOutcomeMark));

bool ReadFlag(std::string_view name) { return TAPIRegistry::GetBool(App().AppSettingsFolder, name); }

std::string ReadText(std::string_view name) { return TAPIRegistry::GetString(App().AppSettingsFolder, name); }

std::string PunchError(const std::string& id, const std::string& when, const std::string& key,
                       std::string_view message) {
  return fmt::format("[User Id. {}] - {} - tnakey={}: {}", id, when, key, message);
}

// A work code without meaning on its terminal, or whose meaning names no Factorial call: the punch is refused
// before anything is sent, and a requeue delivers it once the mapping is right.
class UnknownPunchKind : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Factorial was not reached or asked for a later call: the punch can be sent again as it is.
bool Postponable(const std::exception& failure) {
  const FactorialErrorKind kind = KindOf(failure);
  return kind == FactorialErrorKind::NotSent || kind == FactorialErrorKind::NotNow;
}

// A Factorial error keeps its kind when a punch's details are put in front of its message.
[[noreturn]] void RaisePunchError(const std::exception& cause, const std::string& message) {
  if (const auto* factorial = dynamic_cast<const FactorialError*>(&cause))
    throw FactorialError(message, factorial->kind(), factorial->retryAfter());
  if (dynamic_cast<const UnknownPunchKind*>(&cause) != nullptr) throw UnknownPunchKind(message);
  throw std::runtime_error(message);
}

// One log line: why the drain ended, what stays queued and the failure's first line (its request follows on the
// next lines of a message).
std::string StoppedLine(std::string_view why, int queued, std::string_view failure = {}) {
  std::string line = fmt::format(
      "BBDD to Factorial - PostFitxatge -> stopped, {}: {} punches stay queued for the next run", why, queued);
  if (!failure.empty()) line += " (" + std::string(failure.substr(0, failure.find_first_of("\r\n"))) + ")";
  return line;
}

}  // namespace

TPunchDelivery::TPunchDelivery(TAppService& host, TDM_apiFACTORIAL& factorial, TDM_apiNorvaneKeepAlive& cloud,
                               Pause pause)
    : host_(host),
      factorial_(factorial),
      cloud_(cloud),
      pause_(pause ? std::move(pause)
                   : Pause([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); })) {}

void TPunchDelivery::Postpone(TdmDDBB& db, const std::exception& failure) {
  std::string why = "Factorial not reached";
  std::optional<std::chrono::seconds> wait;
  if (KindOf(failure) == FactorialErrorKind::NotNow) {
    const auto* factorial = dynamic_cast<const FactorialError*>(&failure);
    wait = factorial ? factorial->retryAfter() : std::nullopt;
    why = wait ? fmt::format("Factorial asks to wait {} s", wait->count()) : "Factorial asks to call later";
  }
  db.BeginBatch();
  try {
    db.ReturnClaimed();
    if (wait) db.SetDeliveryWait(std::time(nullptr) + wait->count());
    db.CommitBatch();
  } catch (...) {
    db.RollbackBatch();
    throw;
  }
  host_.GuardarLog(StoppedLine(why, db.QueuedCount(), failure.what()));
}

void TPunchDelivery::Drain(TdmDDBB& db) {
  int ok = 0;
  int errors = 0;
  std::string id, name, workcode, time, device;
  const TDM_apiFACTORIAL::SettingsHold held(factorial_);
  if (const int interrupted = db.RefuseInterruptedClaims(); interrupted > 0)
    host_.GuardarLog(
        fmt::format("BBDD to Factorial - PostFitxatge -> {} punch(es) of an interrupted call recorded as "
                    "refused: {}",
                    interrupted, TdmDDBB::UnknownOutcomeReport));
  std::time_t waitUntil = db.DeliveryWait();
  // Factorial's wait is kept at most a day (RetryAfterOf): one further ahead was stored by a clock that was ahead.
  if (constexpr std::time_t LongestWait = 86400; waitUntil > std::time(nullptr) + LongestWait) {
    host_.GuardarLog("BBDD to Factorial - PostFitxatge -> the stored wait until " +
                     FormatDateTime("yyyy-mm-dd hh:nn:ss", FromTimeT(waitUntil)) +
                     " is more than a day ahead (a clock was ahead): ignored");
    db.SetDeliveryWait(0);
    waitUntil = 0;
  }
  if (waitUntil > std::time(nullptr)) {
    const std::string until = FormatDateTime("yyyy-mm-dd hh:nn:ss", FromTimeT(waitUntil));
    host_.GuardarLog(StoppedLine("Factorial asked to wait until " + until, db.QueuedCount()));
    host_.GuardarLog(fmt::format("BBDD to Factorial - PostFitxatge -> #ok={} / #errors={}", ok, errors));
    return;
  }
  // Each claim takes a punch out of the queue, so the queue shrinks on every turn and the loop ends; the claim
  // also ends the previous one, so a delivered punch costs one commit.
  while (!StopAsked(db) && db.Claim(id, name, workcode, time, device)) {
    try {
      PostFitxatge(device, id, name, WorkCodeNumber(workcode), time);
      ++ok;
    } catch (const std::exception& failure) {
      if (Postponable(failure)) {
        Postpone(db, failure);
        break;
      }
      const std::string message = failure.what();
      host_.GuardarLog("ERROR apiFACTORIAL: " + message);
      std::string report = "time=" + time + " / id=" + id + " / workcode=" + workcode + " / ";
      if (KindOf(failure) == FactorialErrorKind::OutcomeUnknown) report += UnansweredCallReport;
      report += message;
      try {
        db.RefuseClaimed(report);
      } catch (const std::exception& storeFailure) {
        // The punch stays claimed, so the next drain records it; the error file keeps the report, and the run
        // ends so that the rest of the queue waits for a store that works.
        host_.GuardarError("ERROR PunchInsert_Error: device=" + device + " / name=" + name + " / " + report + "\r\n" +
                           storeFailure.what());
        throw;
      }
      ++errors;
      if (KindOf(failure) == FactorialErrorKind::OutcomeUnknown) {
        // A hanging Factorial would otherwise cost two time-outs per queued punch.
        host_.GuardarLog(StoppedLine("the outcome of the last call is unknown", db.QueuedCount(), failure.what()));
        break;
      }
      // Nothing was sent for a punch kind that is no call: Factorial needs no respite.
      if (dynamic_cast<const UnknownPunchKind*>(&failure) == nullptr) pause_(FailurePause);
    }
  }
  host_.GuardarLog(fmt::format("BBDD to Factorial - PostFitxatge -> #ok={} / #errors={}", ok, errors));
}

bool TPunchDelivery::StopAsked(TdmDDBB& db) {
  if (!host_.StopRequested()) return false;
  db.EndClaim();
  const std::string line = StoppedLine("a stop was requested", db.QueuedCount());
  host_.GuardarLog(line);
  host_.NoteTaskError(line);
  return true;
}

void TPunchDelivery::PostFitxatge(const std::string& device, const std::string& id, const std::string& name,
                                  int workcode, const std::string& time) {
  const auto& [key, breakId] = WorkCodeMeaning(device, std::to_string(workcode));
  if (key.empty())
    throw UnknownPunchKind(fmt::format(
        "[User Id. {}] - {} - work code {} has no meaning on terminal {}: not sent to Factorial (map it, then "
        "requeue the punch)",
        id, time, workcode, device));

  std::string when = time;
  std::string body;
  try {
    when = AttendanceTime(time);
    body = AttendanceBody(when, id, breakId);
  } catch (const AttendanceBodyError& bad) {
    throw std::runtime_error(PunchError(id, when, key, bad.what()));
  }

  try {
    PostTnaKey(id, key, body);
    return;
  } catch (const std::exception& refused) {
    if (KindOf(refused) != FactorialErrorKind::UnableToClock || !ReadFlag(keys::AutodefineInOut))
      RaisePunchError(refused, PunchError(id, when, key, refused.what()));
  }

  const std::string forced = RepairUnableToClock(id, name, key, when, body);
  if (!forced.empty() && ReadFlag(keys::SendEmailOnForcedAttendance)) {
    std::string addresses;
    SendMail(keys::EmailsOnForcedAttendance, "Biostar 2 to Factorial - Forced Attendance",
             "<p><b><u>Forced Attendance</b></u><br>User: " + name + " (Id." + id + ")<br>" + forced + "</p>",
             addresses);
    host_.GuardarLog("Send Email to \"" + addresses + "\" on \"Forced Attendance\"");
  }
}

std::string TPunchDelivery::RepairUnableToClock(const std::string& id, const std::string& name, const std::string& key,
                                                const std::string& when, const std::string& body) {
  if (key == "in") {
    host_.GuardarLog("==> UNABLE_TO_CLOCK \"clock_in\" ==> \"breaks/end\" -->");
    try {
      // The refused clock-in is taken as the end of an open break.
      PostTnaKey(id, "end", body);
      return {};
    } catch (const std::exception& refused) {
      // Only a refusal is an answer about the break; an unreached Factorial ends the repair.
      if (Postponable(refused) || KindOf(refused) == FactorialErrorKind::OutcomeUnknown) throw;
      host_.GuardarLog("==> UNABLE_TO_CLOCK \"clock_in\" ==> UNABLE_TO_CLOCK \"breaks/end\" ==> \"clock_out\" -->");
    }
    // Close the open shift at the punch time, then clock in again.
    PostTnaKey(id, "out", body);
    PostTnaKey(id, "in", body);
    return "'/clock_out' at " + when + "' to enable '/clock_in'";
  }
  if (key == "out") {
    host_.GuardarLog("==> UNABLE_TO_CLOCK \"clock_out\" ==> \"clock_in\" -->");
    // Open a shift at the punch time, then clock out again.
    PostTnaKey(id, "in", body);
    PostTnaKey(id, "out", body);
    return "'/clock_in' at " + when + "' to enable 'clock_out'";
  }
  if (key == "start" || key == "end") {
    // An invalid break: nothing goes to Factorial.
    if (ReadFlag(keys::SendEmailOnInvalidBreak)) {
      std::string addresses;
      SendMail(keys::EmailsOnInvalidBreak, "Biostar 2 to Factorial - Invalid 'break_" + key + "'",
               "<p><b><u>Invalid break_" + key + "</u></b><br>" + "User: " + name + " (Id." + id + ")<br>" + "break_" +
                   key + " at " + when + "</p>",
               addresses);
      host_.GuardarLog(fmt::format("[User Id. {}] - INVALID \"break_{}\" at {}", id, key, when));
      host_.GuardarLog(" + Send Email to \"" + addresses + "\" on \"Invalid Break\"");
    }
    return {};
  }
  throw std::runtime_error(fmt::format("Error: TNAKey \"{}\" at {}, INVALID", key, when));
}

void TPunchDelivery::SendMail(std::string_view addressesKey, const std::string& subject, const std::string& body,
                              std::string& addresses) {
  addresses = ReadText(addressesKey);
  std::string error;
  cloud_.SendEmail(addresses, subject, body, error);
}

const std::pair<std::string, std::string>& TPunchDelivery::WorkCodeMeaning(const std::string& device,
                                                                           const std::string& code) {
  auto found = meanings_.find({device, code});
  if (found == meanings_.end())
    found = meanings_
                .emplace(std::pair(device, code),
                         std::pair(TDeviceBlock::GetTnaKey_URL(device, code), TDeviceBlock::GetTnaKey_ID(device, code)))
                .first;
  return found->second;
}

const std::string& TPunchDelivery::Endpoint(std::string_view setting) {
  auto found = endpoints_.find(setting);
  if (found == endpoints_.end()) found = endpoints_.emplace(std::string(setting), ReadText(setting)).first;
  return found->second;
}

void TPunchDelivery::PostTnaKey(const std::string& id, const std::string& key, const std::string& body) {
  const TnaKeyCall* call = FindTnaKeyCall(key);
  if (call == nullptr) {
    host_.GuardarLog("**** UNKNOWN TNAKEY_URL = \"" + key + "\": BODY=" + body);
    throw UnknownPunchKind("\"" + key + "\" is not a punch kind (io, in, out, start, end): nothing sent");
  }
  const std::string reply = factorial_.Post(FactorialAccount, Endpoint(call->endpointSetting), body);
  host_.GuardarLog(std::string(call->logPrefix) + body + " -> " + reply);
}

void DeliverPunchQueue(TServiceContext& ctx, TAppService& host, TdmDDBB& db) {
  TPunchDelivery(host, ctx.DM_apiFACTORIAL, ctx.DM_apiNorvaneKeepAlive).Drain(db);
}

}  // namespace qta

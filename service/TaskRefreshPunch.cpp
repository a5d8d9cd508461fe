#include "service/TaskRefreshPunch.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/PunchDelivery.h"
#include "service/ServiceContext.h"
#include "service/TaskRunFrame.h"

namespace qta {

namespace {

constexpr std::string_view TimeFormat = "yyyy-mm-dd hh:nn:ss";

// One record of a GetRecord reply, as the terminal reported it; missing names the first attribute absent
// between this record's time and the next one's.
struct PunchRecord {
  std::string time, id, name, workcode;
  std::string missing;
};

// Walks a GetRecord reply's attributes once, as they come: each record is its time followed by id, name and
// workcode, each looked for after the previous one and before the next record's time.
class RecordWalk {
 public:
  explicit RecordWalk(const std::string& reply) : walk_(reply) { next_ = walk_.Next(); }

  std::optional<PunchRecord> Next() {
    while (next_ && next_->key != "time") next_ = walk_.Next();
    if (!next_) return std::nullopt;
    PunchRecord r;
    r.time = std::string(next_->value);
    struct Field {
      std::string_view key;
      std::string* value;
    };
    const Field fields[] = {{"id", &r.id}, {"name", &r.name}, {"workcode", &r.workcode}};
    size_t wanted = 0;
    for (next_ = walk_.Next(); next_ && next_->key != "time"; next_ = walk_.Next()) {
      if (wanted == std::size(fields) || !r.missing.empty() || next_->key != fields[wanted].key) continue;
      *fields[wanted].value = std::string(next_->value);
      // A record of nobody queues nothing.
      if (wanted == 0 && r.id.find_first_not_of(" \t") == std::string::npos) r.missing = "id";
      ++wanted;
    }
    if (r.missing.empty() && wanted < std::size(fields)) r.missing = std::string(fields[wanted].key);
    return r;
  }

 private:
  TFaceID::ReplyWalk walk_;
  std::optional<TFaceID::ReplyItem> next_;
};

int FixedNumber(const std::string& text, size_t first, size_t count, int low, int high) {
  int value = 0;
  for (size_t i = first; i < first + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
      throw std::runtime_error("'" + text + "' is not a valid date and time");
    value = value * 10 + (text[i] - '0');
  }
  if (value < low || value > high) throw std::runtime_error("'" + text + "' is not a valid date and time");
  return value;
}

// The moment of "yyyy-mm-dd hh:nn:ss", read by its fixed positions; raises when the text is no such time.
TDateTime MomentOf(const std::string& last) {
  DateTimeParts p;
  p.year = FixedNumber(last, 0, 4, 1, 9999);
  p.month = FixedNumber(last, 5, 2, 1, 12);
  p.day = FixedNumber(last, 8, 2, 1, 31);
  p.hour = FixedNumber(last, 11, 2, 0, 23);
  p.minute = FixedNumber(last, 14, 2, 0, 59);
  p.second = FixedNumber(last, 17, 2, 0, 59);
  return EncodeDateTime(p);
}

// The start time of the next read: one second after last.
std::string OneSecondAfter(const std::string& last) {
  return FormatDateTime(TimeFormat, MomentOf(last) + 1.0 / 86400.0);
}

// A record the next read could not start after (its next second has no date) is refused, so that it cannot
// become a start time that makes every later read fail.
bool HasNextSecond(const std::string& time) {
  try {
    return IsValidDateTime(MomentOf(time) + 1.0 / 86400.0);
  } catch (const std::runtime_error&) {
    return true;  // not a time at all: the read fails as before
  }
}

// The stored start time in the terminal's form. The settings program may have written it as ISO 8601
// ("2026-05-04T08:00:00", perhaps with an offset): it stands for the same moment in local time.
std::string StartTimeFrom(const std::string& stored, TDateTime now) {
  if (stored.empty()) return FormatDateTime(TimeFormat, std::floor(now) - 1.0);  // yesterday 00:00
  if (auto parsed = ParseISO8601(stored)) return FormatDateTime(TimeFormat, *parsed);
  return stored;
}

// The stored start time as text; a value stored in the hive's date-time form stands for the same moment.
std::string StoredStartTime(TAPIRegistry& settings, int n) {
  try {
    return settings.ReadString(keys::LastRead(n));
  } catch (const RegistryError&) {
    return FormatDateTime(TimeFormat, settings.ReadDateTime(keys::LastRead(n)));
  }
}

bool Excluded(const std::string& id, const std::string& list) {
  return ("," + list + ",").find("," + id + ",") != std::string::npos;
}

struct RunSettings {
  bool deleteAllRecord = false;
  bool companyIdentifier = false;
  std::string excluded;
  // Punches of a time before this one are no longer remembered as collected.
  std::string forgetBefore;
};

// How far before its start time every read begins: a terminal clock that goes back by up to this much (the
// autumn hour, a fast clock set right by the users run) still has its new punches read; the memory of
// collected punches keeps what is read twice from being queued twice.
constexpr TDateTime ReadOverlap = 2.0 / 24.0;
// How long a collected punch is remembered.
constexpr TDateTime RememberedDays = 7.0;

// The first moment a read asks for: the overlap before the start time, but never a moment the memory has
// already forgotten (such punches would be queued again).
std::string ReadFrom(const std::string& start, const std::string& forgetBefore) {
  const auto parsed = ParseISO8601(start);
  if (!parsed || start < forgetBefore) return start;
  const std::string overlapped = FormatDateTime(TimeFormat, *parsed - ReadOverlap);
  return std::max(overlapped, forgetBefore);
}

void CollectTerminal(TAppService& host, TAPIRegistry& settings, TFaceID& faceId, TdmDDBB& db, int n,
                     const RunSettings& run) {
  std::string ip, port;
  try {
    ip = settings.ReadString(keys::TerminalIp(n));
    port = settings.ReadString(keys::TerminalPort(n));
    faceId.Start(ip, port);
    const std::string device = std::to_string(n);
    const std::string stored = StoredStartTime(settings, n);
    const std::string start = StartTimeFrom(stored, host.now());
    // Only a start time the service stored itself is overlapped: a first read has nothing before it, and a start
    // the administrator chose is where the read begins.
    const bool ownStart = !stored.empty() && stored == db.StoredStart(device);
    const std::string from = ownStart ? ReadFrom(start, run.forgetBefore) : start;
    const std::string to = FormatDateTime(TimeFormat, host.now());
    const std::string reply =
        faceId.Execute(TFaceID::CommandText("GetRecord", {{"start_time", from}, {"end_time", to}}));
    // A refusal is not an empty read: moving the start time on would skip that second's punches.
    if (reply.find("result=\"failed\"") != std::string::npos) throw std::runtime_error("GetRecord -> " + reply);

    int ok = 0, errors = 0;
    std::string last = start;
    // The read's punches are committed together, before the start time moves past them.
    db.BeginBatch();
    try {
      RecordWalk walk(reply);
      while (auto r = walk.Next()) {
        if (!HasNextSecond(r->time)) {
          host.GuardarError("ERROR Punch record with a time out of range: time=" + r->time + " / device=" + device +
                            " -> not queued");
          ++errors;
          continue;
        }
        // The overlap returns records from before the start time: the start time never moves back.
        if (r->time > last) last = r->time;
        if (!r->missing.empty()) {
          host.GuardarError("ERROR Punch record without " + r->missing + ": time=" + r->time + " / device=" + device +
                            " -> not queued");
          ++errors;
          continue;
        }
        if (Excluded(r->id, run.excluded)) continue;
        const auto failed = [&](const std::exception& e) {
          host.GuardarError("ERROR Punch-Insert to DB: id=" + r->id + " / workcode=" + r->workcode +
                            " / time=" + r->time + "\r\n" + e.what());
          ++errors;
        };
        // Remembered first: the one statement also tells whether an earlier read queued it already.
        try {
          if (!db.RememberCollected(r->id, r->workcode, r->time)) continue;
        } catch (const std::exception& e) {
          failed(e);
          continue;
        }
        try {
          db.PunchInsert(r->id, r->name, r->workcode, r->time, device, run.companyIdentifier);
          ++ok;
        } catch (const std::exception& e) {
          // Not queued, so not remembered either: a later read queues it. A store that cannot even forget it ends
          // the read here, rolled back, rather than leave a punch remembered that was never queued.
          db.ForgetCollected(r->id, r->workcode, r->time);
          failed(e);
        }
      }
      const std::string next = OneSecondAfter(last);
      db.SetStoredStart(device, next);
      db.CommitBatch();
      settings.WriteString(keys::LastRead(n), next);
    } catch (...) {
      db.RollbackBatch();
      throw;
    }

    if (run.deleteAllRecord) host.GuardarLog("DeleteAllRecord() = " + faceId.Execute("DeleteAllRecord()"));
    host.GuardarLog("Device " + ip + ":" + port + " -> #ok=" + std::to_string(ok) +
                    " / #errors=" + std::to_string(errors));
    faceId.Stop();
  } catch (const std::exception& e) {
    host.GuardarLog("Device ERROR: " + ip + ":" + port + " -> COMMUNITACTION ERROR -> " + e.what());
    host.NoteTaskError("terminal " + std::to_string(n) + " (" + ip + ":" + port + ") could not be read: " + e.what());
  }
}

void CollectAndDeliver(TServiceContext& ctx, TAppService& host, TAPIRegistry& settings, TdmDDBB& db, int run) {
  const std::string counter = "(" + std::to_string(run) + ")";
  try {
    host.GuardarLog("START refresh-punch: " + counter);
    CollectPunches(host, settings, db);
    DeliverPunchQueue(ctx, host, db);
    host.GuardarLog("END refresh-punch: " + counter);
  } catch (const std::exception& e) {
    host.GuardarLog(std::string("--> ERROR: TimerRefreshPunch: ") + e.what());
    host.GuardarLog("END refresh-punch: " + counter);
    host.NoteTaskError(e.what());
  }
}

}  // namespace

void CollectPunches(TAppService& host, TAPIRegistry& settings, TdmDDBB& db) {
  RunSettings options;
  try {
    options.deleteAllRecord = settings.ReadBool(keys::DeleteAllRecordAfterGetRecord);
  } catch (const std::exception&) {
    options.deleteAllRecord = false;
  }
  options.companyIdentifier = settings.ReadString(keys::HanvonId) == keys::HanvonIdCompanyIdentifier;
  options.excluded = settings.ReadString(keys::ExcludedUserIds);
  options.forgetBefore = FormatDateTime(TimeFormat, host.now() - RememberedDays);
  db.ForgetCollectedBefore(options.forgetBefore);
  TFaceID faceId;
  // Stopped on every path: a terminal that failed half way may have left its connection open.
  struct Disconnect {
    TFaceID& client;
    ~Disconnect() { client.Stop(); }
  } disconnect{faceId};
  for (int n = 1; !settings.ReadString(keys::TerminalIp(n)).empty(); ++n)
    CollectTerminal(host, settings, faceId, db, n, options);
}

void TimerRefreshPunch(TServiceContext& ctx, TAppService& host) {
  if (ctx.UsersRunning) return;
  const int run = ++ctx.PunchRunCounter;
  RunTaskWithStore(host, ctx.dmDDBB, ctx.PunchRunning, false,
                   [&](TAPIRegistry& settings, TdmDDBB& db) { CollectAndDeliver(ctx, host, settings, db, run); });
}

}  // namespace qta

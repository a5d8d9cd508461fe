#include "service/PunchCollection.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/ReadSpan.h"

namespace qta {

namespace {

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

// A record the next read could not start after (its next second has no date) is refused, so that it cannot
// become a start time that makes every later read fail.
bool HasNextSecond(TDateTime moment) { return IsValidDateTime(moment + 1.0 / 86400.0); }

// The stored start time as text; a value stored in the hive's date-time form stands for the same moment.
std::string StoredStartTime(TAPIRegistry& settings, int n) {
  try {
    return settings.ReadString(keys::LastRead(n));
  } catch (const RegistryError&) {
    return span::TimeText(settings.ReadDateTime(keys::LastRead(n)));
  }
}

bool Excluded(const std::string& id, const std::string& list) {
  return ("," + list + ",").find("," + id + ",") != std::string::npos;
}

struct RunSettings {
  bool deleteAllRecord = false;
  bool companyIdentifier = false;
  std::string excluded;
};

// Failed exchanges one terminal's read survives, each halving its window, before its visit fails.
constexpr int MaxFailedExchanges = 4;

// A record of a reply as a later reply is compared with it.
struct RecordKey {
  std::string time, id, workcode;
  bool operator==(const RecordKey&) const = default;
};

// The records of a reply within the asked span, in the reply's order.
std::vector<RecordKey> RecordsWithin(const std::string& reply, const std::string& from, const std::string& to) {
  std::vector<RecordKey> keys;
  RecordWalk walk(reply);
  while (auto r = walk.Next())
    if (r->time >= from && r->time <= to) keys.push_back({r->time, r->id, r->workcode});
  return keys;
}

// One visit of a terminal: its records read in windows into the queue, its start time moved past them, and its
// memory cleared when that is asked for and nothing new arrived.
class TerminalVisit {
 public:
  TerminalVisit(TAppService& host, TAPIRegistry& settings, TFaceID& faceId, TdmDDBB& db, int n, const RunSettings& run)
      : host_(host), settings_(settings), faceId_(faceId), db_(db), n_(n), device_(std::to_string(n)), run_(run) {}

  void Collect() {
    try {
      ip_ = settings_.ReadString(keys::TerminalIp(n_));
      port_ = settings_.ReadString(keys::TerminalPort(n_));
      faceId_.Start(ip_, port_);
      const std::string stored = StoredStartTime(settings_, n_);
      const std::string start = span::StartTimeFrom(stored, host_.now());
      const std::string lastOwnStart = db_.StoredStart(device_);
      const std::optional<std::string> floor = db_.MemoryFloor(device_);
      const std::string to = span::TimeText(host_.now());
      const std::string from = span::ReadFrom({start, !stored.empty() && stored == lastOwnStart, floor, to});
      if (start > to)
        host_.GuardarLog("Device " + Where() + " -> the start time " + start +
                         " is in the future (a clock was ahead): read from " + from);
      const std::string floorAfter = span::MemoryFloorAfter(floor, lastOwnStart, from);
      visitFrom_ = run_.deleteAllRecord ? floorAfter : from;
      visitTo_ = run_.deleteAllRecord ? span::EndOfTime : to;
      ReadWindows(start, from, to, floorAfter);
      if (run_.deleteAllRecord) ClearIfNothingNew(floorAfter, from, to);
      if (!outside_.empty())
        host_.GuardarLog(
            fmt::format("Device {} -> {} record(s) outside the asked span: not queued", Where(), outside_.size()));
      host_.GuardarLog("Device " + Where() + " -> #ok=" + std::to_string(ok_) +
                       " / #errors=" + std::to_string(errors_));
      faceId_.Stop();
    } catch (const std::exception& e) {
      // A refusal carries the terminal's reply, which can be as long as the terminal likes.
      const std::string reason = enc::Bounded(e.what());
      host_.GuardarLog("Device ERROR: " + Where() + " -> COMMUNITACTION ERROR -> " + reason);
      host_.NoteTaskError("terminal " + device_ + " (" + Where() + ") could not be read: " + reason);
      RecordFailure(reason);
    }
  }

 private:
  std::string Where() const { return ip_ + ":" + port_; }

  // A failed read has no batch to ride on: one small commit per failed terminal and run.
  void RecordFailure(const std::string& reason) {
    try {
      db_.RecordPeerTry(device_, span::TimeText(host_.now()), false, reason);
    } catch (const std::exception& e) {
      host_.GuardarError("ERROR the health of terminal " + device_ + " could not be stored: " + e.what());
    }
  }

  std::string GetRecord(const std::string& from, const std::string& to) {
    std::string reply = faceId_.Execute(TFaceID::CommandText("GetRecord", {{"start_time", from}, {"end_time", to}}));
    // A refusal is not an empty read: moving the start time on would skip that second's punches.
    if (reply.find("result=\"failed\"") != std::string::npos) throw std::runtime_error("GetRecord -> " + reply);
    return reply;
  }

  // Reads [from, to] a window at a time; each window's punches are committed with the start time past them, so
  // a read that fails later keeps what it read. A failed exchange (a terminal too slow for a long span) is tried
  // again on a new connection with half the window; a window without records doubles the next one.
  void ReadWindows(const std::string& start, const std::string& from, const std::string& to,
                   const std::string& floorAfter) {
    TDateTime window = span::ReadWindow;
    int failures = 0;
    std::string latest;
    for (std::string cursor = from;;) {
      const std::string end = std::min(span::TimeText(span::MomentOf(cursor) + window - 1.0 / 86400.0), to);
      std::string reply;
      try {
        reply = GetRecord(cursor, end);
      } catch (const std::runtime_error& e) {
        if (std::string_view(e.what()).starts_with("GetRecord -> ") || ++failures > MaxFailedExchanges) throw;
        window /= 2;
        host_.GuardarLog(
            fmt::format("Device {} -> GetRecord from {} to {} failed ({}): read again in windows of {} "
                        "minutes",
                        Where(), cursor, end, e.what(), static_cast<long>(window * 24 * 60)));
        faceId_.Start(ip_, port_);
        continue;
      }
      db_.BeginBatch();
      try {
        const std::string windowLatest = Queue(reply, cursor, end, std::nullopt);
        // A start set years back crosses its empty stretch in few requests.
        if (windowLatest.empty()) window = std::min(window * 2, span::LongestReadWindow);
        latest = std::max(latest, windowLatest);
        const std::string next = span::NextStart(start, latest, to);
        db_.SetStoredStart(device_, next);
        db_.SetMemoryFloor(device_, floorAfter);
        // The visit's last window commits its health with it: a good read costs no commit of its own.
        if (end >= to) db_.RecordPeerTry(device_, to, true, "");
        db_.CommitBatch();
        settings_.WriteString(keys::LastRead(n_), next);
      } catch (...) {
        db_.RollbackBatch();
        throw;
      }
      if (end >= to) return;
      cursor = span::OneSecondAfter(end);
    }
  }

  // Queues the records of a reply within [from, to] that the memory has not seen and returns the latest time among
  // them. Records of the span already read (alreadyRead) were reported there when they are incomplete.
  std::string Queue(const std::string& reply, const std::string& from, const std::string& to,
                    const std::optional<std::pair<std::string, std::string>>& alreadyRead) {
    std::string latest;
    RecordWalk walk(reply);
    while (auto r = walk.Next()) {
      // A time not in the terminal's form fails the read.
      if (!HasNextSecond(span::MomentOf(r->time))) {
        host_.GuardarError("ERROR Punch record with a time out of range: time=" + r->time + " / device=" + device_ +
                           " -> not queued");
        ++errors_;
        continue;
      }
      // A terminal that answers more than it was asked for: what lies outside was read, or is read, in its own
      // span. Counted once per visit, however many windows return it.
      if (r->time < from || r->time > to) {
        if (r->time < visitFrom_ || r->time > visitTo_) outside_.insert(r->time + "/" + r->id + "/" + r->workcode);
        continue;
      }
      latest = std::max(latest, r->time);
      if (!r->missing.empty()) {
        if (alreadyRead && r->time >= alreadyRead->first && r->time <= alreadyRead->second) continue;
        host_.GuardarError("ERROR Punch record without " + r->missing + ": time=" + r->time + " / device=" + device_ +
                           " -> not queued");
        ++errors_;
        continue;
      }
      if (Excluded(r->id, run_.excluded)) continue;
      const auto failed = [&](const std::exception& e) {
        host_.GuardarError("ERROR Punch-Insert to DB: id=" + r->id + " / workcode=" + r->workcode +
                           " / time=" + r->time + "\r\n" + e.what());
        ++errors_;
      };
      // Remembered first: the one statement also tells whether an earlier read queued it already.
      try {
        if (!db_.RememberCollected(r->id, r->workcode, r->time)) continue;
      } catch (const std::exception& e) {
        failed(e);
        continue;
      }
      try {
        db_.PunchInsert(r->id, r->name, r->workcode, r->time, device_, run_.companyIdentifier);
        ++ok_;
      } catch (const std::exception& e) {
        // Not queued, so not remembered either: a later read queues it. A store that cannot even forget it ends
        // the read here, rolled back, rather than leave a punch remembered that was never queued.
        db_.ForgetCollected(r->id, r->workcode, r->time);
        failed(e);
      }
    }
    return latest;
  }

  // The terminal is cleared only once everything it holds from the memory's floor on is queued, and only when a
  // second look right before the clear finds the same records: a punch stamped after the read's end (a clock
  // ahead) or made while the terminal answered is never deleted unread. Otherwise the next run clears it.
  void ClearIfNothingNew(const std::string& floor, const std::string& from, const std::string& to) {
    try {
      const std::string reply = GetRecord(floor, span::EndOfTime);
      db_.BeginBatch();
      try {
        Queue(reply, floor, span::EndOfTime, std::pair(from, to));
        db_.CommitBatch();
      } catch (...) {
        db_.RollbackBatch();
        throw;
      }
      const std::vector<RecordKey> read = RecordsWithin(reply, floor, span::EndOfTime);
      const std::vector<RecordKey> now = RecordsWithin(GetRecord(floor, span::EndOfTime), floor, span::EndOfTime);
      if (now != read) {
        host_.GuardarLog(
            fmt::format("DeleteAllRecord() not sent: the terminal holds {} record(s) now and {} when it "
                        "was read; the next run clears it",
                        now.size(), read.size()));
        return;
      }
      host_.GuardarLog("DeleteAllRecord() = " + faceId_.Execute("DeleteAllRecord()"));
    } catch (const std::exception& e) {
      host_.GuardarLog(std::string("DeleteAllRecord() not sent: ") + e.what() + "; the next run clears it");
    }
  }

  TAppService& host_;
  TAPIRegistry& settings_;
  TFaceID& faceId_;
  TdmDDBB& db_;
  const int n_;
  const std::string device_;
  const RunSettings& run_;
  std::string ip_, port_;
  int ok_ = 0, errors_ = 0;
  // The span the visit asks for in all, and the records the terminal answered outside it.
  std::string visitFrom_, visitTo_;
  std::set<std::string> outside_;
};

}  // namespace

void CollectPunches(TAppService& host, TAPIRegistry& settings, TdmDDBB& db) {
  RunSettings options;
  options.deleteAllRecord = keys::BoolOrDefault(settings, keys::DeleteAllRecordAfterGetRecord);
  options.companyIdentifier = settings.ReadString(keys::HanvonId) == keys::HanvonIdCompanyIdentifier;
  options.excluded = settings.ReadString(keys::ExcludedUserIds);
  std::vector<std::string> starts;
  for (int n = 1; !settings.ReadString(keys::TerminalIp(n)).empty(); ++n) {
    try {
      starts.push_back(span::StartTimeFrom(StoredStartTime(settings, n), host.now()));
    } catch (const std::exception&) {
      // unreadable: that terminal's visit reports it
    }
  }
  db.ForgetCollectedBefore(span::ForgetHorizon(host.now(), starts));
  TFaceID faceId;
  // Stopped on every path: a terminal that failed half way may have left its connection open.
  struct Disconnect {
    TFaceID& client;
    ~Disconnect() { client.Stop(); }
  } disconnect{faceId};
  for (int n = 1; !settings.ReadString(keys::TerminalIp(n)).empty(); ++n)
    TerminalVisit(host, settings, faceId, db, n, options).Collect();
}

}  // namespace qta

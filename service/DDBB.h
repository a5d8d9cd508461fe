#pragma once
// TdmDDBB: the local punch store, one SQLite file in the service's folder. It holds the queue of punches read
// from the terminals ("fitxatges"), the punches Factorial refused ("fitxatges_error") and the cache of terminal
// user data taken from the master terminal ("hanvon_users"). Each task run opens it with connectar and closes
// it with desconnectar; used from the service thread only.
//
// Every value is bound as a statement parameter. Failures are std::runtime_error with the texts below.

#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/UserDataDigest.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qta {

class TdmDDBB {
 public:
  TdmDDBB() = default;
  ~TdmDDBB();
  TdmDDBB(const TdmDDBB&) = delete;
  TdmDDBB& operator=(const TdmDDBB&) = delete;

  // Closes an open connection, opens (creating it, readable by its owner only) the file bbdd and creates the
  // four tables if they are missing. Raises the engine's message.
  void connectar(const std::string& bbdd);
  // Closes the connection if it is open (a batch still open is rolled back).
  void desconnectar();
  [[nodiscard]] bool connected() const { return db_ != nullptr; }

  // Groups the statements that follow into one commit: a terminal's punches of one read are queued together
  // before its start time moves on. Without a batch every statement commits by itself.
  void BeginBatch();
  void CommitBatch();
  void RollbackBatch();

  // Queues one punch; an empty (or blank) work code becomes "0". In company-identifier mode _id is a company
  // identifier and one punch is queued for each cached user that has it (none, or an empty _id: nothing is
  // queued). Raises
  // "PunchInsert: " + message.
  void PunchInsert(const std::string& _id, const std::string& _name, const std::string& _workcode,
                   const std::string& _time, const std::string& _device, bool is_company_identifier);
  // Records a refused punch with its failure report. Raises "PunchInsert_Error: " + message.
  void PunchInsert_Error(const std::string& _id, const std::string& _name, const std::string& _workcode,
                         const std::string& _time, const std::string& _device, const std::string& _pfResult,
                         bool is_company_identifier);
  // --- Claims (DDBBClaim.cpp). The punch being delivered is claimed: its key is marked in a call in
  // "fitxatges_progres" while its rows stay in the queue, so that a run that dies during its call leaves it
  // marked instead of losing it. Claim ends the previous claim (its call went through: its key is marked
  // delivered) and claims the oldest queued punch (by time, then id as text) with every copy of it (same id,
  // work code and time), all in one commit that rewrites one small page; delivered rows leave the queue a few
  // dozen at a time, and when the queue is empty. false when the queue is empty (the previous claim still
  // ends). ---
  [[nodiscard]] bool Claim(std::string& _id, std::string& _name, std::string& _workcode, std::string& _time,
                           std::string& _device);
  // The claimed punch goes back to its place in the queue (Factorial was not reached or said "not now").
  void ReturnClaimed();
  // The claimed punch was delivered: its claim ends without another being taken (a drain that stops early), and
  // every delivered row leaves the queue.
  void EndClaim();
  // The delivered punches' rows leave the queue (a drain's end).
  void RemoveDelivered();
  // The claimed punch is recorded as refused with the report. Raises "PunchInsert_Error: " + message.
  void RefuseClaimed(const std::string& _pfResult);
  // A punch still claimed when a drain begins was in a call that never ended (the run was killed, the machine
  // lost power): its outcome is unknown, so it is recorded as refused with UnknownOutcomeReport after its
  // "time=... / id=... / workcode=... / " and waits for an administrator. Returns how many were found.
  int RefuseInterruptedClaims();
  // Every report of a punch whose call may have reached Factorial has this right after its
  // "time=... / id=... / workcode=... / ": a requeue leaves such punches out unless asked for them.
  static constexpr std::string_view UnknownOutcomeMark = "outcome unknown";
  static constexpr std::string_view UnknownOutcomeReport =
      "outcome unknown: the service stopped during the call to Factorial; check the employee's attendance in "
      "Factorial before requeueing it";

  // The memory of collected punches, which makes a record read again (an overlapping read, another terminal, a
  // read whose start time was not stored) queue nothing: a punch is the same punch by user id, work code (empty
  // reads as "0") and time. RememberCollected remembers it and tells whether it was new (false: remembered
  // already, nothing changed), so that one statement both asks and remembers; ForgetCollected drops one punch (its
  // queueing failed after it was remembered); ForgetCollectedBefore drops every punch of a time before that one
  // ("yyyy-mm-dd hh:nn:ss"), and the memory's floors move up to it.
  bool RememberCollected(const std::string& _id, const std::string& _workcode, const std::string& _time);
  void ForgetCollected(const std::string& _id, const std::string& _workcode, const std::string& _time);
  void ForgetCollectedBefore(const std::string& _time);

  // The start time the service last stored for a terminal (empty when none): a start time that differs from it
  // in the settings was chosen by the administrator.
  std::string StoredStart(const std::string& _device);
  void SetStoredStart(const std::string& _device, const std::string& _start);
  // From when the memory of collected punches holds every punch the store read from a terminal (DDBBReadMemory.cpp);
  // nothing when the store never read it (a new store, or one made before the memory existed).
  std::optional<std::string> MemoryFloor(const std::string& _device);
  void SetMemoryFloor(const std::string& _device, const std::string& _since);

  // How many punches are queued (in a call or delivered: not counted).
  int QueuedCount();
  // The moment before which Factorial asked not to be called (0: none), kept between runs.
  std::time_t DeliveryWait();
  void SetDeliveryWait(std::time_t until);

  // Stores the data just read from the master terminal. Returns whether the user is new or its company
  // identifier or name changed; _update_ddbb tells whether the cache row was written.
  [[nodiscard]] bool Insert_or_Update_Hanvon_User(const std::string& _user_id, const std::string& _company_identifier,
                                                  const std::string& _full_name, const std::string& _check_type,
                                                  const std::string& _card_num, const std::string& _password,
                                                  const std::string& _face_data, bool& _update_ddbb);
  // Compares the data just read from a slave terminal with the cache (true: differs or not cached) and hands
  // back the cached check type, card, password and face data (empty when not cached).
  [[nodiscard]] bool Changed_Hanvon_User(const std::string& _user_id, const std::string& _company_identifier,
                                         const std::string& _full_name, std::string& _check_type,
                                         std::string& _card_num, std::string& _password, std::string& _face_data);
  // The cached data of a user, left unchanged when there is none.
  [[nodiscard]] bool Exist_Hanvon_User(const std::string& _user_id, std::string& _check_type, std::string& _card_num,
                                       std::string& _password, std::string& _face_data);
  void Delete_Hanvon_User(const std::string& _user_id);
  // --- The digests of the cached users' data (DDBBUserDigest.cpp), in "hanvon_users_digest": a pass compares
  // a terminal's user with the cache without reading the cached row, whose face data spans several pages. Each
  // digest is written with its row; the store's triggers drop it whenever the row is written or deleted by
  // anything else, so a digest present is always the row's. ---

  // The digest of the user's cached data (UserDataDigest), nothing when the user is not cached. A row without
  // its digest has it computed and stored here.
  [[nodiscard]] std::optional<UserDigest> CachedUserDigest(const std::string& _user_id);

  // --- The administrator's view of the store (DDBBAdmin.cpp): read while the service runs, and the refused
  // punches put back into the queue. ---

  // Opens an existing file for reading only (nothing is created, no table added); the busy time-out lets a
  // commit of the service finish first. Raises the engine's message.
  void ConnectarReadOnly(const std::string& bbdd);

  struct PunchCounts {
    int queued = 0;
    std::string oldestQueued;  // "yyyy-mm-dd hh:nn:ss"; empty when none
    int refused = 0;
    std::string oldestRefused;
    // Refused punches whose call may have reached Factorial (counted among the refused too).
    int unknownOutcome = 0;
    std::string oldestUnknownOutcome;
    // The punch of a call under way; one left by a service that died in the call is refused as of unknown
    // outcome at the next drain.
    int inFlight = 0;
    int dismissed = 0;  // punches the administrator dismissed (refused dismiss)
    std::string oldestDismissed;
  };
  PunchCounts Counts();

  // A row of fitxatges_error; id is its rowid, which stays the row's while it exists.
  struct RefusedPunch {
    long long id = 0;
    std::string user_id, name, workcode, time, device, result;
    bool outcomeUnknown = false;  // the report carries UnknownOutcomeMark: Factorial may hold the punch
  };
  // The refused punches with a time at or after since ("yyyy-mm-dd hh:nn:ss"; empty: all), by time then id,
  // handed to step one at a time as they are read: a list of any length holds one row.
  void EachRefusedPunch(const std::string& since, const std::function<void(const RefusedPunch&)>& step);
  // The first limit of them, by time then id.
  std::vector<RefusedPunch> OldestRefused(size_t limit);

  // The start time the service stored for each terminal ("lectures"), by terminal number as text.
  std::map<std::string, std::string> StoredStarts();

  // Which refused punches a requeue takes: every one, those at or after a time, the one of an id, or those of
  // several ids (rows an administrator picked; an id that names no refused punch takes nothing).
  struct RefusedChoice {
    enum class Kind { All, Since, Id, Ids } kind = Kind::All;
    std::string since;
    long long id = 0;
    std::vector<long long> ids;
    // With All and Since, punches of unknown outcome are taken only when asked for; an id always takes its own.
    bool includeUnknown = false;
  };
  struct Requeued {
    RefusedPunch punch;
    bool alreadyQueued = false;  // the queue held the same punch (id, work code, time): not queued twice
  };
  // Moves the chosen refused punches back into the queue in one transaction: each is queued unless the queue
  // holds it already, stays remembered as collected (so a terminal read never queues it a second time) and
  // leaves fitxatges_error. Returns what moved, by time then id; leftOut (when given) counts the chosen punches
  // of unknown outcome left where they are. Raises (nothing moved) when the store fails.
  std::vector<Requeued> RequeueRefused(const RefusedChoice& choice, int* leftOut = nullptr);

  // --- Dismissed punches (DDBBDismissed.cpp): refused punches the administrator decided never to send, kept in
  // a table of their own ("fitxatges_descartats") with when they were dismissed. ---

  struct DismissedPunch {
    RefusedPunch punch;       // id: the row's number in the dismissed table
    std::string dismissedAt;  // local "yyyy-mm-dd hh:nn:ss"
  };
  // Moves the chosen refused punches (unknown outcome or not) to the dismissed table in one transaction.
  // Returns what moved, by time then id.
  std::vector<RefusedPunch> DismissRefused(const RefusedChoice& choice);
  // The dismissed punches by time then id, handed to step as they are read; none in a store that never
  // dismissed one.
  void EachDismissedPunch(const std::function<void(const DismissedPunch&)>& step);
  // How many punches were dismissed, and the oldest one's time (empty when none).
  std::pair<int, std::string> DismissedCount();

  // --- Health of the peers a punch run reaches (DDBBHealth.cpp): per terminal (its number as text) and for
  // Factorial (FactorialPeer), how its last read or call went, kept in "salut" beside the run's own writes. ---

  static constexpr std::string_view FactorialPeer = "factorial";
  struct PeerHealth {
    std::string peer;
    std::string lastAt;  // local "yyyy-mm-dd hh:nn:ss" of the last run that tried it
    bool lastOk = false;
    std::string lastError;  // empty when the last try went well
    int consecutiveFailures = 0;
    bool alerted = false;  // the mail that it is down went out and the one that it is back has not yet
  };
  // Records how a run's try of the peer went: a success clears its failures, a failure adds one. Inside the open
  // batch when there is one (a terminal's last window), else one commit of its own.
  void RecordPeerTry(const std::string& _peer, const std::string& _at, bool _ok, const std::string& _error);
  void SetPeerAlerted(const std::string& _peer, bool _alerted);
  // Every peer's health, by peer; nothing when the store has no such table (one made before it existed).
  std::vector<PeerHealth> PeerHealths();

  // The CREATE statements of the stored tables, run at every open, in order.
  static const std::vector<std::string>& CreateStatements();

 private:
  // Values by parameter name (":id"): a view of the call's braced list or of a vector built up, so that binding
  // a statement's values allocates nothing. Held only for the call it is passed to.
  using Param = std::pair<const char*, std::string_view>;
  class Params {
   public:
    Params() = default;
    Params(std::initializer_list<Param> list) : items_(list.begin(), list.size()) {}
    Params(const std::vector<Param>& list) : items_(list) {}
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

   private:
    std::span<const Param> items_;
  };
  sqlite3_stmt* Prepare(std::string_view sql);
  [[nodiscard]] static bool Bind(sqlite3_stmt* stmt, const Params& params);
  // Runs a statement that returns no rows; raises "ERROR on \"ddbb.execute\": " + the statement.
  void ExecuteSQL(std::string_view sql, const Params& params = {});
  // The chosen refused punches, by time then id.
  std::vector<RefusedPunch> ChosenRefused(const RefusedChoice& choice);
  bool HasTable(std::string_view name);
  // The rows of a select, every column as text (a column without value reads as empty).
  std::vector<std::vector<std::string>> Select(std::string_view sql, const Params& params);
  // The same rows handed to step one at a time, as they are read; step may take the row's texts.
  void SelectEach(std::string_view sql, const Params& params,
                  const std::function<void(std::vector<std::string>&)>& step);
  void Require() const;
  void FinalizeStatements();
  // Runs the statements in one commit, or inside the batch that is open.
  template <typename Statements>
  void InOneCommit(Statements statements) {
    if (inBatch_) {
      statements();
      return;
    }
    BeginBatch();
    try {
      statements();
      CommitBatch();
    } catch (...) {
      RollbackBatch();
      throw;
    }
  }
  // Makes a claim left by a version that kept the claimed punch out of the queue a claim of today's form.
  void MoveOldClaims();
  // Gives a store without the digest table the table, its triggers and the digest of every cached row, in one
  // commit; a store that has the table is left as it is.
  void AddUserDigests();
  void WriteUserDigest(const std::string& _user_id, const UserDigest& digest);

  sqlite3* db_ = nullptr;
  bool inBatch_ = false;
  // Records the rows of the punch in a call as refused, with the report the SQL expression result gives.
  void RefuseInCall(const std::string& result, const Params& params);
  // Claims since the delivered rows last left the queue, and where in the queue's order (time, id) the last
  // claim of this connection was.
  int claimsSinceSweep_ = 0;
  std::optional<std::pair<std::string, std::string>> lastClaimed_;
  // Statements prepared once per connection: the collection queues many punches with the same statement. Found
  // by the statement's text without making a string of it.
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace qta

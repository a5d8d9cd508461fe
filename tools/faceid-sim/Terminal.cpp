/*
 * Answers commands against users, attendance records and a clock offset held in memory, which
 * outlive the process when a state file is given. Execute takes the one lock, parses the text,
 * lets Dispatch pick a handler by name and saves when the handler reports a change. The handlers,
 * Load and Save take no lock themselves, so they must run under Execute or in the constructor.
 * Records stay sorted by their time text: Load sorts them, AddRecord inserts in place, and the
 * binary searches of GetRecord depend on it.
 */
#include "Terminal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/Text.h"

namespace faceidsim {
namespace {

using json = nlohmann::ordered_json;

// "yyyy-mm-dd hh:nn:ss" as local time; nothing when the text is not in that form.
std::optional<std::time_t> ParseTime(const std::string& text) {
  std::tm tm{};
  // The length check turns away unpadded forms such as "2024-5-1 08:00:00" (17 characters), which
  // strptime would take but which would not sort as text in time order.
  if (text.size() != 19) return std::nullopt;
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // -1 lets mktime work out whether daylight saving applies; the 0 left by the initializer would
  // shift summer times by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A bound of a GetRecord span: a time as above, or "yyyy-mm-dd 24:00:00", the end of that day, as the
// settings program's test console sends it. The fixed form still sorts as text: hour 24 comes after the day's
// last second and before the next day.
bool IsSpanBound(const std::string& text) {
  // strptime refuses hour 24, so "2024-05-01 24:00:00" is checked as "2024-05-01 00:00:00", which
  // proves the date. Only the check uses that form; the search compares the text as sent.
  if (text.size() == 19 && text.compare(11, 8, "24:00:00") == 0)
    return ParseTime(text.substr(0, 11) + "00:00:00").has_value();
  return ParseTime(text).has_value();
}

std::string FormatTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// A missing member reads as empty, but one that is not a string throws, which makes Load fail.
std::string Member(const json& j, const char* key) { return j.contains(key) ? j.at(key).get<std::string>() : ""; }

}  // namespace

Terminal::Terminal(std::optional<std::string> stateFile, bool ignoreSpan)
    : stateFile_(std::move(stateFile)), ignoreSpan_(ignoreSpan) {
  // A file that does not exist yet is no error: the terminal starts empty and the first change
  // creates it. An unreadable state throws out of the constructor.
  if (stateFile_ && std::filesystem::exists(*stateFile_)) Load();
}

std::string Terminal::Execute(const std::string& commandText) {
  // Held through Save as well, since connections share one terminal: commands run one after
  // another, and two saves never write the same temporary file at once.
  std::lock_guard lock(mutex_);
  auto command = ParseCommand(commandText);
  if (!command) return Failed("malformed command");
  bool changed = false;
  std::string reply = Dispatch(*command, changed);
  if (changed) {
    try {
      Save();
    } catch (const std::exception& e) {
      // The terminal itself did the work; only the copy on disk is behind.
      std::fprintf(stderr, "faceid-sim: %s\n", e.what());
    }
  }
  return reply;
}

// Names match exactly, case included. Handlers set changed only once they have succeeded, so a
// failed command causes no save.
std::string Terminal::Dispatch(const Command& command, bool& changed) {
  const std::string& name = command.name;
  if (name == "SetDeviceInfo") return SetDeviceInfo(command, changed);
  if (name == "GetEmployeeID") return GetEmployeeID();
  if (name == "GetEmployee") return GetEmployee(command);
  if (name == "SetEmployee") return SetEmployee(command, changed);
  if (name == "DeleteEmployee") return DeleteEmployee(command, changed);
  if (name == "GetRecord") return GetRecord(command);
  if (name == "DeleteAllRecord") return DeleteAllRecord(changed);
  if (name == "AddRecord") return AddRecord(command, changed);
  return Failed("unknown command");
}

std::string Terminal::ClockNow() const { return FormatTime(std::time(nullptr) + clockOffset_); }

std::string Terminal::SetDeviceInfo(const Command& command, bool& changed) {
  auto time = command.Get("time");
  if (!time) return Succeeded();
  auto t = ParseTime(*time);
  if (!t) return Failed("invalid time");
  // Keeping the difference rather than the time lets the clock run on: told 10:05:00 when this
  // machine says 10:00:00, it stores 300, and ClockNow adds 300 seconds from then on.
  clockOffset_ = static_cast<long long>(*t - std::time(nullptr));
  changed = true;
  return Succeeded();
}

std::string Terminal::GetEmployeeID() const {
  ReplyBuilder reply;
  reply.Add("result", "success").Add("total", std::to_string(users_.size()));
  // The map orders ids as text, so "10" comes before "9".
  for (const auto& [id, user] : users_) reply.Add("id", id);
  return reply.Text();
}

std::string Terminal::GetEmployee(const Command& command) const {
  auto id = command.Get("id");
  auto it = id ? users_.find(*id) : users_.end();
  if (it == users_.end()) return Failed("employee not found");
  const User& u = it->second;
  ReplyBuilder reply;
  reply.Add("result", "success").Add("id", u.id);
  // Attributes the user lacks are left out, as a terminal does.
  const std::pair<const char*, const std::string*> optional[] = {{"name", &u.name},
                                                                 {"card_num", &u.card_num},
                                                                 {"password", &u.password},
                                                                 {"check_type", &u.check_type},
                                                                 {"authority", &u.authority}};
  for (const auto& [key, value] : optional)
    if (!value->empty()) reply.Add(key, *value);
  for (const auto& face : u.face_data) reply.Add("face_data", face);
  return reply.Text();
}

std::string Terminal::SetEmployee(const Command& command, bool& changed) {
  auto id = command.Get("id");
  if (!id || !qta::text::IsPlainDecimal(*id)) return Failed("invalid id");
  // Starts from an empty user, so the command replaces the whole entry: an attribute it leaves out
  // is cleared, not kept from the earlier user of that id.
  User u;
  u.id = *id;
  u.name = command.Get("name").value_or("");
  u.card_num = command.Get("card_num").value_or("");
  u.password = command.Get("password").value_or("");
  u.check_type = command.Get("check_type").value_or("");
  u.authority = command.Get("authority").value_or("");
  u.face_data = command.GetAll("face_data");
  users_[u.id] = std::move(u);
  changed = true;
  return Succeeded();
}

std::string Terminal::DeleteEmployee(const Command& command, bool& changed) {
  auto id = command.Get("id");
  // Records of the employee stay, as they carry their own copy of the id and name.
  if (!id || users_.erase(*id) == 0) return Failed("employee not found");
  changed = true;
  return Succeeded();
}

std::string Terminal::GetRecord(const Command& command) const {
  auto start = command.Get("start_time");
  auto end = command.Get("end_time");
  // Checked even when ignoreSpan_ is set, so a bad span still fails there.
  if (!start || !end || !IsSpanBound(*start) || !IsSpanBound(*end)) return Failed("invalid time span");
  // The fixed form sorts as text in time order.
  auto first = std::lower_bound(records_.begin(), records_.end(), *start,
                                [](const Record& r, const std::string& t) { return r.time < t; });
  // Both bounds are inclusive: lower_bound stops at the first record not before the start,
  // upper_bound just past the last one equal to the end.
  auto last = std::upper_bound(records_.begin(), records_.end(), *end,
                               [](const std::string& t, const Record& r) { return t < r.time; });
  if (ignoreSpan_) {
    first = records_.begin();
    last = records_.end();
  }
  ReplyBuilder reply;
  // A start later than the end can put first behind last; the comparison then gives a total of 0
  // instead of a negative one, and the loop below adds nothing.
  reply.Add("result", "success").Add("total", std::to_string(first < last ? last - first : 0));
  for (auto r = first; r < last; ++r)
    reply.Add("time", r->time)
        .Add("id", r->id)
        .Add("name", r->name)
        .Add("workcode", r->workcode)
        .Add("status", r->status);
  return reply.Text();
}

std::string Terminal::DeleteAllRecord(bool& changed) {
  // Users and the clock offset are untouched, and the reply is success even when there was nothing
  // to delete.
  records_.clear();
  changed = true;
  return Succeeded();
}

std::string Terminal::AddRecord(const Command& command, bool& changed) {
  Record r;
  r.time = command.Get("time").value_or(ClockNow());
  // Unlike a span bound, a record time may not use hour 24.
  if (!ParseTime(r.time)) return Failed("invalid time");
  auto id = command.Get("id");
  if (!id || id->empty()) return Failed("invalid id");
  r.id = *id;
  auto user = users_.find(r.id);
  // The name is copied at this moment, so a later SetEmployee does not rename old records. An id
  // without a user is accepted and gets an empty name.
  r.name = command.Get("name").value_or(user != users_.end() ? user->second.name : "");
  r.workcode = command.Get("workcode").value_or("0");
  r.status = command.Get("status").value_or("0");
  // upper_bound places the record after those of equal time, which keeps arrival order.
  auto at = std::upper_bound(records_.begin(), records_.end(), r.time,
                             [](const std::string& t, const Record& x) { return t < x.time; });
  records_.insert(at, std::move(r));
  changed = true;
  return Succeeded();
}

void Terminal::Load() {
  std::ifstream in(*stateFile_);
  json state = json::parse(in);
  clockOffset_ = state.value("clock_offset", 0LL);
  for (const auto& j : state.value("users", json::array())) {
    User u;
    u.id = j.at("id").get<std::string>();
    u.name = Member(j, "name");
    u.card_num = Member(j, "card_num");
    u.password = Member(j, "password");
    u.check_type = Member(j, "check_type");
    u.authority = Member(j, "authority");
    if (j.contains("face_data")) u.face_data = j.at("face_data").get<std::vector<std::string>>();
    // When an id occurs twice in the file, the later entry wins.
    users_[u.id] = std::move(u);
  }
  for (const auto& j : state.value("records", json::array())) {
    Record r{j.at("time").get<std::string>(), Member(j, "id"), Member(j, "name"), Member(j, "workcode"),
             j.contains("status") ? Member(j, "status") : "0"};
    // One time in another form would break the text order the searches need, so the whole load
    // fails.
    if (!ParseTime(r.time)) throw std::runtime_error("state file: invalid record time \"" + r.time + "\"");
    records_.push_back(std::move(r));
  }
  // The file may list records in any order; the stable sort keeps its order among equal times.
  std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
}

void Terminal::Save() const {
  if (!stateFile_) return;
  json state;
  state["clock_offset"] = clockOffset_;
  state["users"] = json::array();
  for (const auto& [id, u] : users_)
    state["users"].push_back({{"id", u.id},
                              {"name", u.name},
                              {"card_num", u.card_num},
                              {"password", u.password},
                              {"check_type", u.check_type},
                              {"authority", u.authority},
                              {"face_data", u.face_data}});
  state["records"] = json::array();
  for (const auto& r : records_)
    state["records"].push_back(
        {{"time", r.time}, {"id", r.id}, {"name", r.name}, {"workcode", r.workcode}, {"status", r.status}});
  // Next to the state file, so the rename stays within one file system and replaces the old file
  // in one step.
  const std::string temp = *stateFile_ + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << state.dump(1);
    // Also catches a file that could not be opened, as the stream is then already failed. Throwing
    // here skips the rename and leaves the previous state file as it was. The block closes the
    // stream before the rename.
    if (!out.flush()) throw std::runtime_error("cannot write the state file " + temp);
  }
  std::filesystem::rename(temp, *stateFile_);
}

}  // namespace faceidsim

#pragma once
// The simulated terminal: its users, its attendance records and its clock, answering one command at a time.
// State is kept in memory and, when a state file is given, loaded from it at start and saved to it after
// every change (written to a temporary file and renamed, so a reader never sees half a file).
//
// State file (JSON): {"clock_offset": seconds, "users": [{"id", "name", "card_num", "password",
// "check_type", "authority", "face_data": [...]}], "records": [{"time", "id", "name", "workcode",
// "status"}]}; every member but a user's "id" and a record's "time" may be left out.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CommandText.h"

namespace faceidsim {

struct User {
  std::string id, name, card_num, password, check_type, authority;
  std::vector<std::string> face_data;
};

struct Record {
  std::string time, id, name, workcode, status;
};

class Terminal {
 public:
  // ignoreSpan: GetRecord answers every record, whatever span it asks for (a terminal that misbehaves so).
  explicit Terminal(std::optional<std::string> stateFile, bool ignoreSpan = false);

  // Answers one command text; never throws for bad input (the reply says "failed").
  std::string Execute(const std::string& commandText);

 private:
  std::string Dispatch(const Command& command, bool& changed);
  std::string SetDeviceInfo(const Command& command, bool& changed);
  std::string GetEmployeeID() const;
  std::string GetEmployee(const Command& command) const;
  std::string SetEmployee(const Command& command, bool& changed);
  std::string DeleteEmployee(const Command& command, bool& changed);
  std::string GetRecord(const Command& command) const;
  std::string DeleteAllRecord(bool& changed);
  std::string AddRecord(const Command& command, bool& changed);

  std::string ClockNow() const;
  void Load();
  void Save() const;

  std::mutex mutex_;
  std::optional<std::string> stateFile_;
  bool ignoreSpan_ = false;
  long long clockOffset_ = 0;  // seconds the terminal's clock is ahead of this machine's
  std::map<std::string, User> users_;
  std::vector<Record> records_;  // in time order; equal times keep their arrival order
};

}  // namespace faceidsim

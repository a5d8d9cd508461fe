#include "service/RefusedCommand.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "platform/service/ServiceFolders.h"
#include "service/AppServiceMin.h"

namespace qta::refused {
namespace {

// One line however many lines the report holds (a refused call's report carries its request below).
std::string OneLine(const std::string& text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line += " / ";
  }
  return line;
}

std::string DatabasePath() { return svc::StateFolderFor(TAppService::ServiceFolder()) + "DDBB.db"; }

std::string PunchText(const TdmDDBB::RefusedPunch& p) {
  return fmt::format("{} terminal {} user {} ({}) workcode {}{}", p.time, p.device, p.user_id, p.name, p.workcode,
                     p.outcomeUnknown ? " [outcome unknown]" : "");
}

nlohmann::ordered_json PunchJson(const TdmDDBB::RefusedPunch& p) {
  return {{"id", p.id},     {"user_id", p.user_id}, {"name", p.name},     {"workcode", p.workcode},
          {"time", p.time}, {"terminal", p.device}, {"report", p.result}, {"outcome_unknown", p.outcomeUnknown}};
}

// Whether the store exists; raises when that cannot be told (a folder this user may not enter).
bool StoreExists(const std::string& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error) throw std::runtime_error(error.message());
  return exists;
}

// Runs work on the store when it exists (a missing store holds no refused punch); false, with the reason on
// standard error, when the store fails.
template <typename Work>
bool WithStore(const char* command, bool readOnly, Work work) {
  std::string path = "the punch database";
  try {
    path = DatabasePath();
    if (!StoreExists(path)) return true;
    TdmDDBB db;
    if (readOnly) db.ConnectarReadOnly(path);
    else db.connectar(path);
    work(db);
    db.desconnectar();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s refused %s %s: %s\n", App().AppProgramName.c_str(), command, path.c_str(), e.what());
    return false;
  }
}

// A JSON array written to standard output one element at a time, laid out as dump(2) lays out the whole array.
// A read that fails midway still leaves valid JSON behind it (the exit status tells the list is short).
class StreamedJsonArray {
 public:
  void Add(const nlohmann::ordered_json& element) {
    // A name or report with a byte that is not UTF-8 is shown with it replaced, not a list cut short.
    std::string text = element.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string indented = count_++ == 0 ? "[\n  " : ",\n  ";
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "  ";
    }
    std::fputs(indented.c_str(), stdout);
  }
  // Ends the array; an empty one only when the read went well, so that a store that cannot be read prints
  // nothing on standard output.
  void End(bool readWell) {
    if (count_ > 0) std::fputs("\n]\n", stdout);
    else if (readWell) std::fputs("[]\n", stdout);
  }

 private:
  size_t count_ = 0;
};

int ListDismissed(bool json) {
  StreamedJsonArray list;
  size_t count = 0;
  const bool readWell = WithStore("list: cannot read", true, [&](TdmDDBB& db) {
    db.EachDismissedPunch([&](const TdmDDBB::DismissedPunch& d) {
      ++count;
      if (!json) {
        std::printf("%lld  %s, dismissed %s: %s\n", d.punch.id, PunchText(d.punch).c_str(), d.dismissedAt.c_str(),
                    OneLine(d.punch.result).c_str());
        return;
      }
      nlohmann::ordered_json entry = PunchJson(d.punch);
      entry.erase("outcome_unknown");
      entry["dismissed_at"] = d.dismissedAt;
      list.Add(entry);
    });
  });
  if (json) list.End(readWell);
  else if (readWell && count == 0) std::printf("No dismissed punches.\n");
  return readWell ? 0 : 1;
}

// What a requeue or a dismissal that moved nothing says: an id that names no refused punch is an error, an
// empty choice is not.
int NothingMoved(const TdmDDBB::RefusedChoice& choice, const char* command) {
  if (choice.kind == TdmDDBB::RefusedChoice::Kind::Id) {
    std::fprintf(stderr, "%s refused %s: no refused punch has id %lld (QTA_TALVORA refused list)\n",
                 App().AppProgramName.c_str(), command, choice.id);
    return 1;
  }
  std::printf("No refused punch to %s.\n", command);
  return 0;
}

}  // namespace

std::string SinceBound(std::string_view text) {
  // Completed to a whole date-time first, so that no offset fits in and the date-time module checks the rest.
  std::string full(text);
  if (full.size() == 10) full += " 00:00:00";
  if (full.size() == 16) full += ":00";
  const auto moment = full.size() == 19 ? ParseISO8601(full) : std::nullopt;
  if (!moment)
    throw std::invalid_argument(fmt::format(
        "\"{}\" is not a local date (2026-12-19) or date-time (2026-12-19T08:00 or 2026-12-19T08:00:00)", text));
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", *moment);
}

int RunList(const std::string& since, bool json, bool dismissed) {
  if (dismissed) return ListDismissed(json);
  StreamedJsonArray list;
  size_t count = 0;
  const bool readWell = WithStore("list: cannot read", true, [&](TdmDDBB& db) {
    db.EachRefusedPunch(since, [&](const TdmDDBB::RefusedPunch& p) {
      ++count;
      if (json) list.Add(PunchJson(p));
      else std::printf("%lld  %s: %s\n", p.id, PunchText(p).c_str(), OneLine(p.result).c_str());
    });
  });
  if (json) list.End(readWell);
  else if (readWell && count == 0)
    std::printf("No refused punches%s.\n", since.empty() ? "" : (" since " + since).c_str());
  return readWell ? 0 : 1;
}

int RunRequeue(const TdmDDBB::RefusedChoice& choice) {
  std::vector<TdmDDBB::Requeued> moved;
  int leftOut = 0;
  if (!WithStore("requeue: nothing moved:", false, [&](TdmDDBB& db) { moved = db.RequeueRefused(choice, &leftOut); }))
    return 1;
  if (leftOut > 0)
    std::printf(
        "%d refused punches of unknown outcome left out: Factorial may hold them; check the employees' attendance, "
        "then requeue them by --id or with --include-unknown.\n",
        leftOut);
  if (moved.empty()) return NothingMoved(choice, "requeue");
  const TAppService log(TAppService::LogOnly{});
  for (const auto& entry : moved) {
    const auto& p = entry.punch;
    const std::string what = entry.alreadyQueued ? "already queued, not queued twice" : "requeued";
    log.GuardarLog(fmt::format("Refused punch {} {}: time={} / id={} / workcode={} / device={}", p.id, what, p.time,
                               p.user_id, p.workcode, p.device));
    std::printf("%lld  %s: %s\n", p.id, PunchText(p).c_str(), what.c_str());
  }
  std::printf("%zu refused punches moved back to the queue; the next punch run delivers them.\n", moved.size());
  return 0;
}

int RunDismiss(const TdmDDBB::RefusedChoice& choice) {
  std::vector<TdmDDBB::RefusedPunch> moved;
  if (!WithStore("dismiss: nothing moved:", false, [&](TdmDDBB& db) { moved = db.DismissRefused(choice); })) return 1;
  if (moved.empty()) return NothingMoved(choice, "dismiss");
  const TAppService log(TAppService::LogOnly{});
  for (const auto& p : moved) {
    log.GuardarLog(
        fmt::format("Refused punch {} dismissed, never to be sent: time={} / id={} / workcode={} / device={}", p.id,
                    p.time, p.user_id, p.workcode, p.device));
    std::printf("%lld  %s: dismissed\n", p.id, PunchText(p).c_str());
  }
  std::printf("%zu refused punches dismissed (QTA_TALVORA refused list --dismissed).\n", moved.size());
  return 0;
}

}  // namespace qta::refused

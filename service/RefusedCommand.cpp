#include "service/RefusedCommand.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "service/AppServiceMin.h"
#include "service/RefusedActions.h"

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

std::string PunchText(const TdmDDBB::RefusedPunch& p) {
  return fmt::format("{} terminal {} user {} ({}) workcode {}{}", p.time, p.device, p.user_id, p.name, p.workcode,
                     p.outcomeUnknown ? " [outcome unknown]" : "");
}

nlohmann::ordered_json PunchJson(const TdmDDBB::RefusedPunch& p) {
  return {{"id", p.id},     {"user_id", p.user_id}, {"name", p.name},     {"workcode", p.workcode},
          {"time", p.time}, {"terminal", p.device}, {"report", p.result}, {"outcome_unknown", p.outcomeUnknown}};
}

// Runs work on the store when it exists (a missing store holds no refused punch); false, with the reason on
// standard error, when the store fails.
template <typename Work>
bool WithStore(const char* command, Work work) {
  try {
    work();
    return true;
  } catch (const StoreError& e) {
    std::fprintf(stderr, "%s refused %s %s\n", App().AppProgramName.c_str(), command, e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s refused %s the punch database: %s\n", App().AppProgramName.c_str(), command, e.what());
  }
  return false;
}

// The store opened read-only, for a list.
template <typename Work>
bool WithStoreRead(Work work) {
  return WithStore("list: cannot read", [&] { OnStore(DatabasePath(), true, work); });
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
  const bool readWell = WithStoreRead([&](TdmDDBB& db) {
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
  const bool readWell = WithStoreRead([&](TdmDDBB& db) {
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
  RequeueDone done;
  if (!WithStore("requeue: nothing moved:", [&] { done = Requeue(choice); })) return 1;
  if (done.leftOut > 0)
    std::printf(
        "%d refused punches of unknown outcome left out: Factorial may hold them; check the employees' attendance, "
        "then requeue them by --id or with --include-unknown.\n",
        done.leftOut);
  if (done.moved.empty()) return NothingMoved(choice, "requeue");
  for (const auto& entry : done.moved)
    std::printf("%lld  %s: %s\n", entry.punch.id, PunchText(entry.punch).c_str(),
                entry.alreadyQueued ? "already queued, not queued twice" : "requeued");
  std::printf("%zu refused punches moved back to the queue; the next punch run delivers them.\n", done.moved.size());
  return 0;
}

int RunDismiss(const TdmDDBB::RefusedChoice& choice) {
  std::vector<TdmDDBB::RefusedPunch> moved;
  if (!WithStore("dismiss: nothing moved:", [&] { moved = Dismiss(choice); })) return 1;
  if (moved.empty()) return NothingMoved(choice, "dismiss");
  for (const auto& p : moved) std::printf("%lld  %s: dismissed\n", p.id, PunchText(p).c_str());
  std::printf("%zu refused punches dismissed (QTA_TALVORA refused list --dismissed).\n", moved.size());
  return 0;
}

}  // namespace qta::refused

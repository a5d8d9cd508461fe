#include "service/RefusedCommand.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/APIRegistry.h"
#include "service/AppServiceMin.h"

namespace qta::refused {
namespace {

int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// The number of the digits at [first, first + count), or -1 when one of them is not a digit.
int Digits(std::string_view text, size_t first, size_t count) {
  int value = 0;
  for (size_t i = first; i < first + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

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
  return fmt::format("{} terminal {} user {} ({}) workcode {}", p.time, p.device, p.user_id, p.name, p.workcode);
}

std::string DatabasePath() { return TAppService::ServiceFolder() + "DDBB.db"; }

}  // namespace

std::string SinceBound(std::string_view text) {
  const auto bad = [&] {
    return std::invalid_argument(fmt::format(
        "\"{}\" is not a local date (2026-12-19) or date-time (2026-12-19T08:00 or 2026-12-19T08:00:00)", text));
  };
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) throw bad();
  if (text[4] != '-' || text[7] != '-') throw bad();
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) throw bad();
  int hour = 0, minute = 0, second = 0;
  if (text.size() >= 16) {
    if ((text[10] != 'T' && text[10] != ' ') || text[13] != ':') throw bad();
    hour = Digits(text, 11, 2);
    minute = Digits(text, 14, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) throw bad();
  }
  if (text.size() == 19) {
    if (text[16] != ':') throw bad();
    second = Digits(text, 17, 2);
    if (second < 0 || second > 59) throw bad();
  }
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", year, month, day, hour, minute, second);
}

int RunList(const std::string& since, bool json) {
  std::vector<TdmDDBB::RefusedPunch> punches;
  const std::string path = DatabasePath();
  if (std::filesystem::exists(path)) {
    try {
      TdmDDBB db;
      db.ConnectarReadOnly(path);
      punches = db.RefusedPunches(since);
      db.desconnectar();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s refused list: cannot read %s: %s\n", App().AppProgramName.c_str(), path.c_str(),
                   e.what());
      return 1;
    }
  }
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& p : punches)
      list.push_back({{"id", p.id},
                      {"user_id", p.user_id},
                      {"name", p.name},
                      {"workcode", p.workcode},
                      {"time", p.time},
                      {"terminal", p.device},
                      {"report", p.result}});
    std::fputs((list.dump(2) + "\n").c_str(), stdout);
    return 0;
  }
  if (punches.empty()) std::printf("No refused punches%s.\n", since.empty() ? "" : (" since " + since).c_str());
  for (const auto& p : punches) std::printf("%lld  %s: %s\n", p.id, PunchText(p).c_str(), OneLine(p.result).c_str());
  return 0;
}

int RunRequeue(const TdmDDBB::RefusedChoice& choice) {
  const std::string path = DatabasePath();
  std::vector<TdmDDBB::Requeued> moved;
  if (std::filesystem::exists(path)) {
    try {
      TdmDDBB db;
      db.connectar(path);
      moved = db.RequeueRefused(choice);
      db.desconnectar();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s refused requeue: nothing moved: %s: %s\n", App().AppProgramName.c_str(), path.c_str(),
                   e.what());
      return 1;
    }
  }
  if (moved.empty()) {
    if (choice.kind == TdmDDBB::RefusedChoice::Kind::Id) {
      std::fprintf(stderr, "%s refused requeue: no refused punch has id %lld (QTA_TALVORA refused list)\n",
                   App().AppProgramName.c_str(), choice.id);
      return 1;
    }
    std::printf("No refused punch to requeue.\n");
    return 0;
  }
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

}  // namespace qta::refused

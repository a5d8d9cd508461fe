#include "service/ReadSpan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qta::span {
namespace {

constexpr const char* TimeFormat = "yyyy-mm-dd hh:nn:ss";
constexpr TDateTime OneSecond = 1.0 / 86400.0;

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

}  // namespace

std::string TimeText(TDateTime moment) { return FormatDateTime(TimeFormat, moment); }

TDateTime MomentOf(const std::string& time) {
  DateTimeParts p;
  p.year = FixedNumber(time, 0, 4, 1, 9999);
  p.month = FixedNumber(time, 5, 2, 1, 12);
  p.day = FixedNumber(time, 8, 2, 1, 31);
  p.hour = FixedNumber(time, 11, 2, 0, 23);
  p.minute = FixedNumber(time, 14, 2, 0, 59);
  p.second = FixedNumber(time, 17, 2, 0, 59);
  return EncodeDateTime(p);
}

std::string OneSecondAfter(const std::string& time) { return TimeText(MomentOf(time) + OneSecond); }

std::string StartTimeFrom(const std::string& stored, TDateTime now) {
  if (stored.empty()) return TimeText(std::floor(now) - 1.0);  // yesterday 00:00
  if (auto parsed = ParseISO8601(stored)) return TimeText(*parsed);
  return stored;
}

std::string ReadFrom(const ReadStart& read) {
  const auto parsed = ParseISO8601(read.start);
  if (!parsed) return read.start;  // the read fails on it as it always did
  if (read.start > read.now) {
    const std::string overlapped = TimeText(MomentOf(read.now) - ReadOverlap);
    // The floor still holds where it is a moment already reached.
    if (read.memoryFloor && *read.memoryFloor <= read.now) return std::max(overlapped, *read.memoryFloor);
    return overlapped;
  }
  // Without a floor nothing tells which punches before the start time the memory saw.
  if (!read.own || !read.memoryFloor) return read.start;
  const std::string overlapped = TimeText(*parsed - ReadOverlap);
  return std::max(overlapped, std::min(*read.memoryFloor, read.start));
}

std::string MemoryFloorAfter(const std::optional<std::string>& floor, const std::string& lastOwnStart,
                             const std::string& from) {
  if (floor && !lastOwnStart.empty() && from <= lastOwnStart) return std::min(*floor, from);
  return from;
}

std::string NextStart(const std::string& start, const std::string& latestRecord, const std::string& to) {
  // The overlap returns records from before the start time: the start time never moves back, unless it is past
  // the end of the read.
  return OneSecondAfter(std::max(std::min(start, to), latestRecord));
}

std::string ForgetHorizon(TDateTime now, const std::vector<std::string>& starts) {
  TDateTime earliest = now;
  for (const std::string& start : starts) {
    try {
      earliest = std::min(earliest, MomentOf(start));
    } catch (const std::runtime_error&) {
      // a start time no read can begin at holds nothing back
    }
  }
  return TimeText(earliest - RememberedDays);
}

}  // namespace qta::span

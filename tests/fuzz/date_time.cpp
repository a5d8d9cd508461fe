// The date-time texts and values that arrive from peers and the hive: parsed, converted and formatted without
// undefined behaviour for any input.
#include <cstdint>
#include <cstring>
#include <string>

#include "biostar/IsoDateTime.h"
#include "common/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto moment = qta::ParseISO8601(text)) {
    (void)qta::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", *moment);
    (void)qta::ToTimeT(*moment);
  }
  if (auto parsed = qta::iso::Parse(text)) {
    (void)qta::iso::FormatZ(parsed->wall);
    (void)qta::iso::FormatLocalWithOffset(*parsed);
    (void)qta::iso::ToDateTime(parsed->wall);
  }
  if (size >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    (void)qta::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
    (void)qta::DecodeDateTime(value);
    (void)qta::iso::FromDateTime(value);
    (void)qta::ToLocalTm(value);
  }
  return 0;
}

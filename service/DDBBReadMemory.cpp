// The floor of the memory of collected punches: reads overlap only where the memory is complete.

#include "service/DDBB.h"

namespace qta {

std::optional<std::string> TdmDDBB::MemoryFloor(const std::string& _device) {
  const auto rows = Select("select des_de from memoria_completa where device=:device;", {{":device", _device}});
  if (rows.empty()) return std::nullopt;
  return rows[0][0];
}

void TdmDDBB::SetMemoryFloor(const std::string& _device, const std::string& _since) {
  ExecuteSQL("insert or replace into memoria_completa (device,des_de) values (:device,:since);",
             {{":device", _device}, {":since", _since}});
}

}  // namespace qta

// Access-control records as the client loads them from a reply: any JSON loads or is refused with an error.
#include <cstdint>
#include <exception>
#include <string>

#include "biostar/QTA_API2_CustomTypes.h"
#include "biostar/QTA_API_CustomTypes.h"
#include "common/Json.h"

namespace {

template <typename Record, typename... Args>
void Load(const qta::json::Json& value, Args... args) {
  try {
    Record record;
    record.Load(value, args...);
  } catch (const std::exception&) {
    // a record the client refuses, with its message
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!qta::json::NestsWithin(text)) return 0;
  const qta::json::Json value = qta::json::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  using namespace qta;
  Load<TEventType>(value);
  Load<TMarcatge>(value);
  Load<TUser>(value, true);
  Load<TTnaKey>(value, 3);
  Load<TDevice>(value);
  Load<TIdName>(value);
  Load<T2UserGroup>(value);
  Load<TWiegandFormat>(value);
  return 0;
}

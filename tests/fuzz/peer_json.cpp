// Replies of Factorial and the cloud service as their clients read them: any body is parsed, shown and read for
// its envelope without crashing or overflowing the stack.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "cloud/CloudReply.h"
#include "common/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qta::json::Json factorial = qta::json::ParseOrEmptyObject(text);
  (void)qta::json::Compact(factorial);
  (void)qta::json::FindPath(factorial, "errors.exception");
  try {
    const auto reply = qta::cloud::ParseReply(text);
    (void)reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (reply.is_object() && reply.contains("result")) (void)qta::cloud::ReadBoolean(reply["result"]);
  } catch (const std::runtime_error&) {
    // not JSON, too deep, or not a boolean: the client reports it
  }
  return 0;
}

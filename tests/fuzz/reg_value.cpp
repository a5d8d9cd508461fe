// The TYPE and VALUE texts of qta-reg set and of each qta-reg import line: parsed or refused with a message.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/shell/CodePage.h"
#include "tools/qta-reg/ValueText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qta::cp::EnsureUtf8Locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* type : {"sz", "expand_sz", "dword", "binary", "datetime"}) {
    try {
      (void)qta::regtool::ParseValue(type, text);
    } catch (const std::exception&) {
      // refused with a message
    }
  }
  return 0;
}

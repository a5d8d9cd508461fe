// qta-sc create's parameter text: the input split at NUL bytes into arguments, read into a service definition
// or refused with a usage message.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/qta-sc/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"create", "QTA_TALVORA"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  try {
    (void)qta::sctool::ConfigFrom(qta::sctool::ParseOptions(args, 2));
  } catch (const qta::sctool::UsageError&) {
    // refused with its message
  }
  return 0;
}

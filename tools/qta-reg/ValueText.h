#pragma once
// The typed values of qta-reg's command line and import files, and how stored values are shown.
// Types: sz, expand_sz, dword (signed decimal or 0x hex), binary (hex), datetime (ISO 8601 local), secret
// (scrambled with the deployment key, stored as sz).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qta::regtool {

// A value the command line or a file gives in the wrong form; what() says what is expected.
class BadValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct StoredValue {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

// Raises BadValue for an unknown type or a value that does not fit it.
StoredValue ParseValue(std::string_view typeName, std::string_view text);

struct ShownValue {
  std::string type;  // one of the type names above, or "type-N" for another registry type
  std::string text;
};

// How get and list show a value. The catalogue tells which names hold secrets and date-times; a secret is shown
// decoded only when reveal is asked for (reveal decodes any text value as a secret).
ShownValue ShowValue(std::string_view name, const StoredValue& value, bool reveal);

}  // namespace qta::regtool

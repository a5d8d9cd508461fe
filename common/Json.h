#pragma once
// JSON helpers the HTTP clients share: lenient parsing of peers' replies, lookup by a dotted path and the
// compact or indented text the programs log and show. Member order is kept as received.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qta::json {

using Json = nlohmann::ordered_json;

// The reply as JSON; an empty object when the text is empty or not JSON (peers answer HTML error pages too).
Json ParseOrEmptyObject(std::string_view text);

// The value at "a.b.c" (members of nested objects); null pointer when any step is missing or not an object.
const Json* FindPath(const Json& root, std::string_view dottedPath);

// One line without blanks between tokens.
std::string Compact(const Json& value);
// Indented by 2 spaces per level.
std::string Indented(const Json& value);
// Indented when json_format, compact otherwise.
std::string Format(const Json& value, bool json_format);

}  // namespace qta::json

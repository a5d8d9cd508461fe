#pragma once
// JSON helpers the HTTP clients share: lenient parsing of peers' replies, lookup by a dotted path and the
// compact or indented text the programs log and show. Member order is kept as received.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qta::json {

using Json = nlohmann::ordered_json;

// Peer JSON nested deeper than this is refused before it is parsed: copies, comparisons and dumps of a value
// recurse once per level, so a reply nested some ten thousand deep would overflow the stack.
inline constexpr size_t MaxPeerDepth = 256;

// Whether the arrays and objects of the text nest at most maxDepth deep (brackets inside strings do not count).
// Reads the text once without recursing, whatever it holds.
bool NestsWithin(std::string_view text, size_t maxDepth = MaxPeerDepth);
// "nested deeper than 256 levels", for the messages of the parses that refuse such a text.
std::string TooDeepText();

// The reply as JSON; an empty object when the text is empty, not JSON (peers answer HTML error pages too) or
// nested deeper than MaxPeerDepth.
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

#pragma once
// How the BioStar 2 records read values out of the server's JSON: as text, as a 32-bit integer or as a
// boolean, by member name or by a dotted member path ("parent_id.id"). Member order is kept (ordered_json).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Json.h"

namespace qta {

using Json = nlohmann::ordered_json;

// Every failure of the BioStar 2 client and its records.
class BioStarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace bsjson {

// The member at a dotted path; nullptr when a step is missing or not an object.
inline const Json* Find(const Json& object, std::string_view path) { return json::FindPath(object, path); }

// A string's content, a number's or literal's written form, an object or array written out compactly;
// null reads as the empty text.
std::string AsText(const Json& value);
// The text converted to a 32-bit signed integer; anything else is an error.
int32_t AsInteger(const Json& value);
// true/false in any letter case, or a number (zero false); anything else is an error.
bool AsBoolean(const Json& value);

// Required members: a missing one is an error that names the path.
std::string Text(const Json& object, std::string_view path);
int32_t Integer(const Json& object, std::string_view path);

// Optional members: nothing when missing.
std::optional<std::string> OptText(const Json& object, std::string_view path);
std::optional<int32_t> OptInteger(const Json& object, std::string_view path);

// A text that the server expects as a bare number (group and door identifiers); an error otherwise.
Json BareNumber(std::string_view text);

}  // namespace bsjson
}  // namespace qta

/*
 * Converts JSON values by way of their text, so a number and a string holding the same number read
 * alike. The named accessors look a member up and pass it to AsText or AsInteger; failed
 * conversions throw BioStarError.
 */
#include "biostar/JsonValues.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qta::bsjson {
namespace {

std::optional<int64_t> ParseInt64(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "12a", " 12", "+12" and values beyond 64 bits give nothing.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

const Json& Required(const Json& object, std::string_view path) {
  const Json* value = Find(object, path);
  if (!value) throw BioStarError("JSON member \"" + std::string(path) + "\" not found");
  return *value;
}

}  // namespace

std::string AsText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

int32_t AsInteger(const Json& value) {
  std::string text = AsText(value);
  auto parsed = ParseInt64(text);
  // The 64-bit value lets the range be checked before narrowing. Null (empty text) and 12.0
  // (written "12.0") are refused as well.
  if (!parsed || *parsed < INT32_MIN || *parsed > INT32_MAX)
    throw BioStarError("\"" + text + "\" is not a valid integer value");
  return static_cast<int32_t>(*parsed);
}

bool AsBoolean(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  std::string text = text::Lower(AsText(value));
  if (text == "true") return true;
  if (text == "false") return false;
  // Numbers inside strings count too: "0" is false and "2" is true.
  if (auto number = ParseInt64(text)) return *number != 0;
  throw BioStarError("\"" + AsText(value) + "\" is not a valid boolean value");
}

std::string Text(const Json& object, std::string_view path) { return AsText(Required(object, path)); }

int32_t Integer(const Json& object, std::string_view path) { return AsInteger(Required(object, path)); }

std::optional<std::string> OptText(const Json& object, std::string_view path) {
  if (const Json* value = Find(object, path)) return AsText(*value);
  return std::nullopt;
}

std::optional<int32_t> OptInteger(const Json& object, std::string_view path) {
  // Only a missing member gives nothing; one that is present but null throws in AsInteger.
  if (const Json* value = Find(object, path)) return AsInteger(*value);
  return std::nullopt;
}

// Turns "12" into the JSON number 12, so it is written without quotes.
Json BareNumber(std::string_view text) {
  auto parsed = ParseInt64(text);
  if (!parsed) throw BioStarError("\"" + std::string(text) + "\" is not a valid identifier number");
  return *parsed;
}

}  // namespace qta::bsjson

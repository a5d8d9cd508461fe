/*
 * Parses a reply body and reads named members from it, leniently for booleans and strictly for
 * texts. The failures it detects are thrown as std::runtime_error with a readable message, so a
 * caller can handle bad JSON, a missing member and a wrong type alike.
 */
#include "cloud/CloudReply.h"
#include "common/Json.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace qta::cloud {
namespace {

using json = nlohmann::ordered_json;

// The returned reference points into reply and is valid only while reply lives unchanged.
const json& Member(const json& reply, std::string_view name) {
  if (!reply.is_object()) throw std::runtime_error("the reply is not a JSON object");
  auto it = reply.find(std::string(name));
  if (it == reply.end()) throw std::runtime_error("the reply has no \"" + std::string(name) + "\"");
  return *it;
}

}  // namespace

json ParseReply(std::string_view body) {
  // Nesting is checked on the raw text, before a tree is built from it.
  if (!qta::json::NestsWithin(body)) throw std::runtime_error("the reply is " + qta::json::TooDeepText());
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("the reply is not JSON: ") + e.what());
  }
}

bool ReadBoolean(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const std::string lower = text::Lower(text);
    if (lower == "true") return true;
    if (lower == "false") return false;
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be one finite number: "0.0" is false and "2" true, while "1x" stops
    // early and "nan" parses but is not finite, so both are errors.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(number))
      return number != 0;
  }
  const std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
  throw std::runtime_error("'" + shown + "' is not a valid boolean value");
}

bool ReplyBoolean(const json& reply, std::string_view name) { return ReadBoolean(Member(reply, name)); }

std::string ReplyText(const json& reply, std::string_view name) {
  const json& value = Member(reply, name);
  if (value.is_string()) return value.get<std::string>();
  // Identifiers may arrive as numbers: 42 becomes "42". Booleans, null, arrays and objects are
  // refused.
  if (value.is_number()) return value.dump();
  throw std::runtime_error("the reply's \"" + std::string(name) + "\" is not a text");
}

}  // namespace qta::cloud

/*
 * Turns peers' replies into JSON, looks members up and prints values back as text.
 * ParseOrEmptyObject asks NestsWithin first, so the parser never meets a reply deeper than the
 * limit. Compact, Indented and Format all end in Dump and differ only in the indent.
 */
#include "common/Json.h"

namespace qta::json {
namespace {

// Invalid UTF-8 from a peer is shown with replacement characters rather than failing the whole call.
std::string Dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool NestsWithin(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is ignored: the count is unsigned and would wrap to a
      // huge depth.
      --depth;
    }
  }
  return true;
}

std::string TooDeepText() { return "nested deeper than " + std::to_string(MaxPeerDepth) + " levels"; }

Json ParseOrEmptyObject(std::string_view text) {
  // Callers cannot tell a refused reply from a peer's own "{}".
  if (!NestsWithin(text)) return Json::object();
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? Json::object() : parsed;
}

const Json* FindPath(const Json& root, std::string_view dottedPath) {
  const Json* node = &root;
  while (true) {
    size_t dot = dottedPath.find('.');
    // Without a dot, substr takes all that is left, so the last step needs no case of its own.
    std::string_view step = dottedPath.substr(0, dot);
    if (!node->is_object()) return nullptr;
    auto found = node->find(step);
    if (found == node->end()) return nullptr;
    node = &*found;
    if (dot == std::string_view::npos) return node;
    dottedPath.remove_prefix(dot + 1);
  }
}

std::string Compact(const Json& value) { return Dump(value, -1); }

std::string Indented(const Json& value) { return Dump(value, 2); }

std::string Format(const Json& value, bool json_format) { return json_format ? Indented(value) : Compact(value); }

}  // namespace qta::json

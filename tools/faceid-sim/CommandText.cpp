/*
 * Turns command text into a name and its attributes, and builds reply texts in the same notation.
 * ParseCommand gives nothing for text without a name, a closing bracket or quoted values, while
 * Get and GetAll search the parsed list in order, so repeated attributes keep their sequence.
 * Failed and Succeeded go through ReplyBuilder and put the result attribute first.
 */
#include "CommandText.h"

namespace faceidsim {

std::optional<std::string> Command::Get(std::string_view key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> Command::GetAll(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : attributes)
    if (k == key) values.push_back(v);
  return values;
}

std::optional<Command> ParseCommand(std::string_view text) {
  Command command;
  size_t open = text.find('(');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  command.name = std::string(text.substr(0, open));
  size_t pos = open + 1;
  // Each pass consumes one attribute, so the walk ends within the text's length.
  for (;;) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
    if (pos >= text.size()) return std::nullopt;
    // The bracket must be the last character: "GetEmployeeID()" parses with no attributes,
    // "GetEmployeeID()x" gives nothing.
    if (text[pos] == ')') return pos + 1 == text.size() ? std::optional(command) : std::nullopt;
    size_t eq = text.find("=\"", pos);
    if (eq == std::string_view::npos || eq == pos) return std::nullopt;
    std::string key(text.substr(pos, eq - pos));
    // Catches a key that ran over a space or bracket to a later equals sign, as in F(a b="1").
    if (key.find_first_of(" ()\"") != std::string::npos) return std::nullopt;
    size_t close = text.find('"', eq + 2);
    if (close == std::string_view::npos) return std::nullopt;
    command.attributes.emplace_back(std::move(key), std::string(text.substr(eq + 2, close - eq - 2)));
    pos = close + 1;
  }
}

ReplyBuilder& ReplyBuilder::Add(std::string_view key, std::string_view value) {
  if (!body_.empty()) body_ += ' ';
  body_.append(key).append("=\"").append(value).append("\"");
  return *this;
}

std::string Failed(std::string_view reason) {
  return ReplyBuilder().Add("result", "failed").Add("reason", reason).Text();
}

std::string Succeeded() { return ReplyBuilder().Add("result", "success").Text(); }

}  // namespace faceidsim

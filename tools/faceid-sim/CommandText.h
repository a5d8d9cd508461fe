#pragma once
// The terminal command language as the simulator reads and writes it: Name(attr="value" attr="value" ...).
// An attribute may repeat (face_data); values never hold a double quote.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace faceidsim {

struct Command {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;

  // The first value of the attribute, if present.
  std::optional<std::string> Get(std::string_view key) const;
  // Every value of the attribute, in order.
  std::vector<std::string> GetAll(std::string_view key) const;
};

// Nothing when the text is not of that form.
std::optional<Command> ParseCommand(std::string_view text);

// Builds reply texts: Return(key="value" ...).
class ReplyBuilder {
 public:
  ReplyBuilder& Add(std::string_view key, std::string_view value);
  std::string Text() const { return "Return(" + body_ + ")"; }

 private:
  std::string body_;
};

std::string Failed(std::string_view reason);
std::string Succeeded();

}  // namespace faceidsim

#pragma once
// How the cloud client reads the reply envelope: the "result" boolean in its several spellings and the text of
// a member that may come as a JSON string or number.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qta::cloud {

// The reply body as one JSON value; raises the parser's message when it is not JSON.
nlohmann::ordered_json ParseReply(std::string_view body);

// JSON true/false, the texts "true"/"false" in any letter case, or a number (also as text): zero is false.
// Anything else raises.
bool ReadBoolean(const nlohmann::ordered_json& value);

// The member name of the reply object read as a boolean; a missing member raises.
bool ReplyBoolean(const nlohmann::ordered_json& reply, std::string_view name);

// The member name of the reply object as text (a string as it stands, a number as written); a missing member
// or one of another kind raises.
std::string ReplyText(const nlohmann::ordered_json& reply, std::string_view name);

}  // namespace qta::cloud

#pragma once
// What a fresh simulator holds: a small site with custom fields, nested user groups, users with cards,
// a device with time-and-attendance keys, doors, event types, Wiegand formats and a few punches.

#include <nlohmann/json.hpp>

namespace biostar_sim {

using Json = nlohmann::ordered_json;

// An object with one array per collection: "custom_fields", "user_groups", "users", "cards", "devices",
// "doors", "event_types", "wiegand_formats", "events".
Json SeedData();

}  // namespace biostar_sim

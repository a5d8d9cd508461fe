/*
 * Builds the starting data by parsing one JSON literal, with a fresh, independent value on each
 * call. Rows refer to each other by id and often repeat the name beside it, so a change to one row
 * has to be carried to the others. Identifiers, counts and flags are texts, "42" or "false", not
 * JSON numbers or booleans.
 */
#include "SeedData.h"

namespace biostar_sim {

// The collection names here are also the names LoadData accepts in a data file: one removed from
// this object would be refused there as unknown.
Json SeedData() {
  // The json delimiter is needed, as descriptions such as "(ID + PIN)" end in a parenthesis and a
  // quote, which would close a plain raw string. A slip in the literal shows only at run time, as
  // a parse exception. User 42 shows the links to keep: group 1001 sits under group 1, card 3
  // names the user and is listed in the user's own cards with card_count "1", and both events
  // point to user 42, group 1001 and device 540000001. Each hint has 19 digits and would lose
  // precision if read as a double.
  return Json::parse(R"json({
  "custom_fields": [
    {"id": "1", "name": "Badge", "type": "0", "order": "1"},
    {"id": "2", "name": "Cost centre", "type": "0", "order": "2"}
  ],
  "user_groups": [
    {"id": "1", "name": "All Users", "depth": "0", "inherited": "false"},
    {"id": "1001", "name": "Sales", "depth": "1", "parent_id": {"id": "1", "name": "All Users"}},
    {"id": "1002", "name": "Sales North", "depth": "2", "parent_id": {"id": "1001", "name": "Sales"}}
  ],
  "users": [
    {"user_id": "1", "name": "Administrator", "disabled": "false", "user_group_id": {"id": "1", "name": "All Users"},
     "start_datetime": "2001-01-01T00:00:00.00Z", "expiry_datetime": "2030-12-31T23:59:00.00Z",
     "email": "", "phone": "", "card_count": "0", "face_count": "0", "last_modified": "1"},
    {"user_id": "42", "name": "Ana Puig", "disabled": "false", "user_group_id": {"id": "1001", "name": "Sales"},
     "start_datetime": "2024-01-01T00:00:00.00Z", "expiry_datetime": "2030-12-31T23:59:00.00Z",
     "email": "ana@example.com", "phone": "+34 600 000 000", "card_count": "1", "face_count": "1",
     "last_modified": "7", "photo": "UEhPVE8=",
     "user_custom_fields": [{"item": "B-17", "custom_field": {"id": "1", "name": "Badge"}}],
     "cards": [{"id": "3", "card_id": "5001", "display_card_id": "5001"}]}
  ],
  "cards": [
    {"id": "3", "card_id": "5001", "display_card_id": "5001", "status": "1", "is_blocked": "false",
     "is_assigned": "true", "mobile_card": "false", "user_id": {"user_id": "42", "name": "Ana Puig"}}
  ],
  "devices": [
    {"id": "540000001", "name": "Entrance", "status": "1", "device_type_id": {"id": "10", "name": "Face terminal"},
     "device_group_id": {"id": "1", "name": "All Devices"}, "version": {"firmware": "1.4.0"},
     "lan": {"ip": "10.0.0.5", "port": "51211"},
     "tna": {"mode": "2", "fixed_code": "0", "required": "false",
             "tna_keys": [{"enabled": "true", "label": "In"}, {"enabled": "true", "label": "Out"}]}}
  ],
  "doors": [
    {"id": "1", "name": "Main door", "door_group_id": {"id": "1"}},
    {"id": "2", "name": "Store room", "door_group_id": {"id": "1"}}
  ],
  "event_types": [
    {"code": "1101", "name": "PIN_VERIFIED", "description": "1:1 authentication succeeded (ID + PIN)",
     "alterable": "true", "enable_alert": "false"},
    {"code": "1102", "name": "CARD_VERIFIED", "description": "1:1 authentication succeeded (card)",
     "alterable": "true", "enable_alert": "false"},
    {"code": "2001", "name": "DOOR_OPENED", "description": "Door opened", "alterable": "false", "enable_alert": "true"}
  ],
  "wiegand_formats": [
    {"id": "0", "name": "26-bit standard", "description": "", "length": "26"}
  ],
  "events": [
    {"id": "100", "server_datetime": "2026-03-02T08:00:01.00Z", "datetime": "2026-03-02T08:00:00.00Z",
     "hint": "1000000000000000001", "event_type_id": {"code": "1102"}, "tna_key": "1",
     "user_id": {"user_id": "42", "name": "Ana Puig"}, "user_group_id": {"id": "1001", "name": "Sales"},
     "device_id": {"id": "540000001", "name": "Entrance"},
     "timezone": {"half": "0", "hour": "1", "negative": "0"}, "is_dst": "0"},
    {"id": "101", "server_datetime": "2026-03-02T16:30:01.00Z", "datetime": "2026-03-02T16:30:00.00Z",
     "hint": "1000000000000000002", "event_type_id": {"code": "1102"}, "tna_key": "2",
     "user_id": {"user_id": "42", "name": "Ana Puig"}, "user_group_id": {"id": "1001", "name": "Sales"},
     "device_id": {"id": "540000001", "name": "Entrance"},
     "timezone": {"half": "0", "hour": "1", "negative": "0"}, "is_dst": "0"}
  ]
})json");
}

}  // namespace biostar_sim

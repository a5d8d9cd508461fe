/*
 * Fills records from JSON in two ways: event types and users walk the members and skip names they
 * do not know, while events, cards, devices and their keys ask for members by path, some required
 * and some optional. Each Load stores fields as it goes, so an error leaves the record partly
 * filled. Lists of cards, custom fields and keys are appended to, so loading the same record twice
 * keeps both sets. An event's device time is worked out during its Load, and DatetimeZoneFormat
 * later reads that stored text back.
 */
#include "biostar/QTA_API_CustomTypes.h"

#include <algorithm>

#include "biostar/IsoDateTime.h"
#include "common/Encoding.h"

namespace qta {

using namespace bsjson;

namespace {

iso::Parsed ReadIso(const std::string& text) {
  auto parsed = iso::Parse(text);
  if (!parsed) throw BioStarError("\"" + text + "\" is not a valid ISO 8601 date-time");
  return *parsed;
}

// The device's offset from UTC in minutes, daylight saving included; nothing when the event does not carry
// a usable time zone or its device's times are already shifted by the server.
std::optional<int> DeviceOffsetMinutes(const Json& JV) {
  try {
    auto hour = OptInteger(JV, "timezone.hour");
    auto half = OptInteger(JV, "timezone.half");
    auto negative = OptText(JV, "timezone.negative");
    auto isDst = OptInteger(JV, "is_dst");
    auto deviceName = OptText(JV, "device_id.name");
    // All five members are needed, even the device name, because without it the "[OLD]" mark
    // cannot be ruled out.
    if (!hour || !half || !negative || !isDst || !deviceName) return std::nullopt;
    if (deviceName->find("[OLD]") != std::string::npos) return std::nullopt;
    // The sign applies to the zone only; the daylight-saving hour is added afterwards because it
    // moves the clock forward on both sides of UTC. With hour 5, half 1, negative "1" and is_dst
    // 1: 330, then -330, then -270.
    int offset = *hour * 60 + *half * 30;
    if (*negative == "1") offset = -offset;
    return offset + *isDst * 60;
  } catch (const BioStarError&) {
    return std::nullopt;  // a member that is not a number
  }
}

// Stricter than a boolean conversion: a text such as "True" or "1" counts as false.
bool ExactTrue(const Json& value) { return AsText(value) == "true"; }

// Only "id" is required. The user's id and name on the card are not filled here, even though the
// card comes from a user's object.
TCard CardOfUser(const Json& element) {
  TCard card;
  card.SetId(Text(element, "id"));
  if (auto cardId = OptText(element, "card_id")) card.SetCardId(*cardId);
  if (auto display = OptText(element, "display_card_id")) card.SetDisplayCardId(*display);
  if (auto status = OptInteger(element, "status")) card.SetStatus(*status);
  if (const Json* v = Find(element, "is_blocked")) card.SetIsBlocked(ExactTrue(*v));
  if (const Json* v = Find(element, "is_assigned")) card.SetIsAssigned(ExactTrue(*v));
  if (const Json* v = Find(element, "mobile_card")) card.SetMobileCard(ExactTrue(*v));
  return card;
}

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Members that are absent keep their earlier values, and FMessageKey is not among those read.
void TEventType::Load(const Json& JV) {
  for (const auto& [name, value] : JV.items()) {
    if (name == "code") FCode = AsInteger(value);
    else if (name == "name") FName = AsText(value);
    else if (name == "description") FDescription = AsText(value);
    else if (name == "alterable") FAlterable = AsBoolean(value);
    else if (name == "enable_alert") FEnableAlert = AsBoolean(value);
  }
}

void TMarcatge::Load(const Json& JV) {
  FId = Integer(JV, "id");
  FServerDatetime = Text(JV, "server_datetime");
  FDatetime = Text(JV, "datetime");
  // Needs a readable "datetime": an invalid one ends Load here with an error, before the hint and
  // the sub-records are read.
  FDatetimeZone = GetDatetimeZone(JV);
  try {
    FTnaKey = OptInteger(JV, "tna_key").value_or(0);
  } catch (const BioStarError&) {
    FTnaKey = 0;
  }
  FHint = Text(JV, "hint");
  // Once the sub-record is present its identifier is required, but its name may be missing and
  // then becomes empty. The same holds for the group and the device below.
  if (Find(JV, "user_id")) {
    User.SetId(Text(JV, "user_id.user_id"));
    User.SetName(OptText(JV, "user_id.name").value_or(""));
  }
  if (Find(JV, "user_group_id")) {
    UserGroup.SetId(Text(JV, "user_group_id.id"));
    UserGroup.SetName(OptText(JV, "user_group_id.name").value_or(""));
  }
  if (Find(JV, "device_id")) {
    Device.SetId(Text(JV, "device_id.id"));
    Device.SetName(OptText(JV, "device_id.name").value_or(""));
  }
}

std::string TMarcatge::GetDatetimeZone(const Json& JV) {
  iso::Parsed datetime = ReadIso(Text(JV, "datetime"));
  // Tests whether an offset is known, not its value, so a device at UTC (offset 0) also takes this
  // path. An offset of 60 turns 14:30 into 15:30.
  if (auto offset = DeviceOffsetMinutes(JV)) return iso::FormatZ(datetime.wall + std::chrono::minutes{*offset});
  return iso::FormatLocalWithOffset(datetime);
}

bool TMarcatge::HintBigger(const std::string& t_hint) const {
  // An empty hint is not digits either, so a record without a loaded or set hint throws here.
  if (!IsDigits(FHint) || !IsDigits(t_hint))
    throw BioStarError("Invalid hint: \"" + FHint + "\" against \"" + t_hint + "\"");
  // Length decides first, because plain text order would put "9" above "10".
  if (FHint.size() != t_hint.size()) return FHint.size() > t_hint.size();
  // Equal lengths of digits: the text order is the numeric order, at any length.
  return FHint > t_hint;
}

std::string TMarcatge::DatetimeBigger(const std::string& t_datetime) const {
  if (t_datetime.empty()) return FDatetime;
  auto mine = iso::Parse(FDatetime);
  auto theirs = iso::Parse(t_datetime);
  // An unreadable time gives no error here, unlike in ReadIso, so FDatetime may be returned
  // although it is itself unreadable.
  if (!mine || !theirs) return FDatetime;
  return mine->wall > theirs->wall ? FDatetime : t_datetime;
}

// Works from the stored zone text, not from FDatetime, and throws when ReadIso cannot read that
// text.
std::string TMarcatge::DatetimeZoneFormat(const std::string& _format) const {
  return FormatDateTime(_format, iso::ToDateTime(ReadIso(FDatetimeZone).wall));
}

// Load also stores the name through this setter, so names from the server are cut to the same
// limit.
void TUser::SetName(const std::string& value) { FName = enc::Utf8Left(value, MaxNameLength); }

void TUser::Load(const Json& jv, bool load_photo) {
  // A start or expiry date that is not ISO 8601 throws and ends the whole Load.
  auto dateTime = [](const Json& value) { return iso::ToDateTime(ReadIso(AsText(value)).wall); };
  for (const auto& [name, value] : jv.items()) {
    if (name == "user_id") FUserId = AsText(value);
    else if (name == "name") SetName(AsText(value));
    else if (name == "disabled") FDisabled = AsText(value);
    else if (name == "card_count") FCardCount = AsInteger(value);
    else if (name == "face_count") FFaceCount = AsInteger(value);
    else if (name == "visual_face_count") FVisualFaceCount = AsInteger(value);
    else if (name == "fingerprint_template_count") FFingerprintTemplateCount = AsInteger(value);
    else if (name == "last_modified") FLastModified = AsInteger(value);
    else if (name == "email") FEmail = AsText(value);
    else if (name == "phone") FPhoneNumber = AsText(value);
    else if (name == "password_exists") FPasswordExist = AsText(value);
    else if (name == "photo_exists") FPhotoExist = AsText(value);
    else if (name == "pin_exists") FPinExist = AsText(value);
    else if (name == "start_datetime") FStartDatetime = dateTime(value);
    else if (name == "expiry_datetime") FExpiryDatetime = dateTime(value);
    else if (name == "expired") FExpired = AsBoolean(value);
    else if (name == "user_title") FUserTitle = AsText(value);
    else if (name == "department") FDepartment = AsText(value);
    else if (name == "photo" && load_photo) FPhoto = AsText(value);

    // A second chain for the nested members; the type checks make a null or otherwise unexpected
    // value be skipped instead of failing.
    if (name == "user_group_id" && value.is_object()) {
      if (auto id = OptText(value, "id")) UserGroup.SetId(*id);
      if (auto groupName = OptText(value, "name")) UserGroup.SetName(*groupName);
    } else if (name == "user_custom_fields" && value.is_array()) {
      for (const Json& element : value) {
        // Declared per element so that no value carries over from the previous field. "item" and
        // "custom_field" may come in either order, so the field is added only after both have been
        // seen.
        std::string fieldId, fieldName, item;
        for (const auto& [member, memberValue] : element.items()) {
          if (member == "item") {
            item = AsText(memberValue);
          } else if (member == "custom_field" && memberValue.is_object()) {
            if (auto id = OptText(memberValue, "id")) fieldId = *id;
            if (auto fieldNameValue = OptText(memberValue, "name")) fieldName = *fieldNameValue;
          }
        }
        // A field without a name is dropped, even with an id and a value; an empty value is kept.
        if (!fieldName.empty()) AddCusomUserField(fieldName, fieldId, item);
      }
    } else if (name == "cards" && value.is_array()) {
      // CardOfUser requires "id", so elements without one are passed over here rather than ending
      // the user's Load.
      for (const Json& element : value)
        if (Find(element, "id")) Cards.push_back(CardOfUser(element));
    }
  }
}

// The constructor takes identifier then name, so the field's name lands in Id and the user's value
// in Name. FindCustomUserFieldItem and ExistsCusomUserField rely on this layout.
void TUser::AddCusomUserField(const std::string& name, const std::string& id, const std::string& item) {
  TIdName field(name, item);
  field.SetIdId(id);
  CampsAfegits.push_back(std::move(field));
}

bool TUser::ExistsCusomUserField(const TIdName& ca_d) const {
  // The first field with the same IdId decides; later duplicates are not looked at.
  for (const auto& field : CampsAfegits)
    if (field.IdId() == ca_d.IdId()) return field.Name() == ca_d.Name();
  return false;
}

std::string TUser::FindCustomUserFieldItem(const std::string& id) const {
  for (const auto& field : CampsAfegits)
    if (field.IdId() == id) return field.Name();
  return {};
}

int TUsers::Find(const std::string& UserId) const {
  for (size_t i = 0; i < user.size(); ++i)
    if (user[i].UserId() == UserId) return static_cast<int>(i);
  return -1;
}

// "label" is read last, so when it is missing the error comes after FEnabled and FKey have been
// set.
void TTnaKey::Load(const Json& jv, int32_t _key) {
  auto enabled = Find(jv, "enabled");
  if (!enabled) throw BioStarError("JSON member \"enabled\" not found");
  FEnabled = AsBoolean(*enabled);
  FKey = _key;
  FName = Text(jv, "label");
}

// Identifier, name, status and device type are required; the group, version, network and
// attendance parts may be missing.
void TDevice::Load(const Json& jv) {
  FId = Text(jv, "id");
  FName = Text(jv, "name");
  FStatus = Integer(jv, "status");
  DeviceType.SetId(Text(jv, "device_type_id.id"));
  DeviceType.SetName(Text(jv, "device_type_id.name"));
  if (auto id = OptText(jv, "device_group_id.id")) DeviceGroup.SetId(*id);
  if (auto name = OptText(jv, "device_group_id.name")) DeviceGroup.SetName(*name);
  const Json* version = Find(jv, "version");
  // An empty object stands in for a missing member, so the field still holds parsable JSON after
  // Load.
  FVersion = version ? version->dump() : "{}";
  const Json* lan = Find(jv, "lan");
  FLan = lan ? lan->dump() : "{}";
  if (!Find(jv, "tna")) return;
  if (auto mode = OptText(jv, "tna.mode")) FTnaMode = *mode;
  if (auto fixedCode = OptInteger(jv, "tna.fixed_code")) FTnaFixedCode = *fixedCode;
  if (const Json* required = Find(jv, "tna.required")) FTnaRequired = ExactTrue(*required);
  if (const Json* keys = Find(jv, "tna.tna_keys"); keys && keys->is_array()) {
    // Keys are numbered from 1 in array order, disabled ones included: three elements get 1, 2 and
    // 3. Skipping an element would shift the numbers of those after it.
    int32_t position = 0;
    for (const Json& element : *keys) {
      TTnaKey key;
      key.Load(element, ++position);
      tnaKeys.push_back(std::move(key));
    }
  }
}

}  // namespace qta

/*
 * Checks how JSON records become typed objects and which small rules the objects apply afterwards,
 * without a server. Most tests parse a literal, Load it and compare the getters; others fill
 * records through setters and try searches and comparisons. Bad or missing members are expected to
 * throw BioStarError, while optional ones fall back to defaults. Tests that depend on the
 * computer's time zone pin it with LocalZone, since TZ is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "biostar/QTA_API_CustomTypes.h"
#include "common/Encoding.h"

using qta::Json;

namespace {

// Pins the computer's time zone for one test and puts the previous one back.
class LocalZone {
 public:
  // The old value is copied before setenv, which may overwrite the text getenv pointed to. tzset
  // makes the C library take up the new zone.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // A variable that was not set before is removed again, because an empty TZ is not the same as
  // none.
  ~LocalZone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set, which differs from a TZ set to empty text.
  std::optional<std::string> saved_;
};

// Builds an event with the four required members; extra adds members or replaces those of the same
// name. The default hint has 21 digits, more than 64 bits can hold.
Json Event(const Json& extra) {
  Json event = {{"id", "7"},
                {"server_datetime", "2026-03-02T10:00:05.000Z"},
                {"datetime", "2026-03-02T10:00:00.000Z"},
                {"hint", "123456789012345678901"}};
  event.update(extra);
  return event;
}

}  // namespace

TEST(TUser, LoadsMembersInOrderWithNameCutCustomFieldsCardsAndDatesWithoutConversion) {
  std::string sixty;
  // 30 one-byte and 30 two-byte letters make 90 bytes. The first 48 characters take 72 bytes, so a
  // cut at 48 bytes would give a shorter name.
  for (int i = 0; i < 60; ++i) sixty += (i % 2) ? "ñ" : "a";  // two-byte letters: the cut counts characters
  Json jv = Json::parse(R"({
    "user_id": 42, "name": ")" +
                        sixty + R"(", "disabled": false, "card_count": "2", "email": "ana@example.com",
    "phone": "+34 600", "start_datetime": "2001-01-01T00:00:00.00Z", "expiry_datetime": "2030-12-31T23:59:00+02:00",
    "expired": "TRUE", "photo": "QUJD", "user_group_id": {"id": 3, "name": "Staff"},
    "user_custom_fields": [
      {"item": "B-17", "custom_field": {"id": "5", "name": "Badge"}},
      {"item": "lost", "custom_field": {"id": "6"}},
      {"item": "x"}],
    "cards": [{"id": "10", "card_id": "777", "is_blocked": true, "is_assigned": "True", "status": "1"},
              {"card_id": "no id"}]
  })");
  qta::TUser user;
  user.Load(jv, false);
  // The number 42 in the JSON is read as text, as is the boolean of "disabled" below.
  EXPECT_EQ(user.UserId(), "42");
  EXPECT_EQ(qta::enc::Utf8Length(user.Name()), 48u);
  EXPECT_EQ(user.Name(), qta::enc::Utf8Left(sixty, 48));
  EXPECT_EQ(user.Disabled(), "false");
  EXPECT_EQ(user.CardCount(), 2);
  EXPECT_EQ(user.PhoneNumber(), "+34 600");
  // "TRUE" counts here whatever its case, unlike is_assigned on the cards, where "True" is read as
  // false.
  EXPECT_TRUE(user.Expired());
  // The JSON does hold a photo; the second argument of Load decides whether it is kept.
  EXPECT_EQ(user.Photo(), "");
  EXPECT_EQ(user.UserGroup.Id(), "3");
  EXPECT_EQ(user.UserGroup.Name(), "Staff");
  auto start = qta::DecodeDateTime(user.StartDatetime());
  auto expiry = qta::DecodeDateTime(user.ExpiryDatetime());
  // Comparing tuples checks several parts at once. tie refers to the fields of start, so the
  // decoded value needs a variable of its own.
  EXPECT_EQ(std::tie(start.year, start.month, start.day, start.hour), std::make_tuple(2001, 1, 1, 0));
  EXPECT_EQ(std::tie(expiry.year, expiry.hour, expiry.minute), std::make_tuple(2030, 23, 59));  // offset ignored

  ASSERT_EQ(user.CampsAfegits.size(), 1u);  // the field without a name adds nothing
  // The three getters are easily mixed up: IdId is the id of the field, Id is its name and Name is
  // the user's value for it.
  EXPECT_EQ(user.CampsAfegits[0].IdId(), "5");
  EXPECT_EQ(user.CampsAfegits[0].Id(), "Badge");
  EXPECT_EQ(user.CampsAfegits[0].Name(), "B-17");

  ASSERT_EQ(user.Cards.size(), 1u);  // the element without "id" is skipped
  EXPECT_EQ(user.Cards[0].Id(), "10");
  EXPECT_EQ(user.Cards[0].CardId(), "777");
  EXPECT_EQ(user.Cards[0].Status(), 1);
  EXPECT_TRUE(user.Cards[0].IsBlocked());
  EXPECT_FALSE(user.Cards[0].IsAssigned());  // only the exact text "true"

  qta::TUser withPhoto;
  withPhoto.Load(jv, true);
  EXPECT_EQ(withPhoto.Photo(), "QUJD");
}

TEST(TUser, NewUserIsEnabledAndTheNameSetterCuts) {
  // No Load here: the value comes from the constructor, so a user built by hand starts enabled.
  qta::TUser user;
  EXPECT_EQ(user.Disabled(), "false");
  user.SetName(std::string(60, 'x'));
  EXPECT_EQ(user.Name(), std::string(48, 'x'));
}

TEST(TUser, BadValuesFailTheLoad) {
  // One bad member per text and a new user each time, so a failure points to that member alone. A
  // text that is no number, a fraction for a count, an unknown boolean and an unreadable date are
  // among them.
  for (const char* text : {R"({"card_count": "two"})", R"({"face_count": 1.5})", R"({"expired": "maybe"})",
                           R"({"start_datetime": "yesterday"})", R"({"last_modified": 99999999999})"}) {
    qta::TUser user;
    EXPECT_THROW(user.Load(Json::parse(text), false), qta::BioStarError) << text;
  }
}

TEST(TUser, CustomFieldOperationsCompareExactly) {
  qta::TUser user;
  user.AddCusomUserField("Badge", "5", "B-17");
  user.AddCusomUserField("Shift", "6", "night");
  // A repeated field id is accepted and appended, which sets up the check below that only the
  // first entry of an id counts.
  user.AddCusomUserField("Badge again", "5", "other");

  // Leaves the field's name empty, so a match shows that only the id and the value are compared.
  auto probe = [](std::string idId, std::string value) {
    qta::TIdName field("", std::move(value));
    field.SetIdId(std::move(idId));
    return field;
  };
  EXPECT_TRUE(user.ExistsCusomUserField(probe("5", "B-17")));
  EXPECT_FALSE(user.ExistsCusomUserField(probe("5", "other")));  // only the first entry of that id counts
  EXPECT_FALSE(user.ExistsCusomUserField(probe("6", "NIGHT")));
  // An unknown id with an empty value is still absent, although FindCustomUserFieldItem returns
  // empty text for such an id.
  EXPECT_FALSE(user.ExistsCusomUserField(probe("9", "")));
  EXPECT_EQ(user.FindCustomUserFieldItem("6"), "night");
  EXPECT_EQ(user.FindCustomUserFieldItem("9"), "");
}

TEST(TUsers, FindGivesThePositionOrMinusOne) {
  qta::TUsers users;
  // The repeated id shows that the first position wins: the answer for "20" is 1, not 2.
  for (const char* id : {"1", "20", "20"}) {
    users.user.emplace_back();
    users.user.back().SetUserId(id);
  }
  EXPECT_EQ(users.Find("20"), 1);
  // The whole id has to match; "2" is not found in "20".
  EXPECT_EQ(users.Find("2"), -1);
  EXPECT_EQ(qta::TUsers().Find("1"), -1);
}

TEST(T2UserGroup, DepthDecidesTheParent) {
  // Three outcomes: without a depth the parent is ignored even when given; depth 0 makes the group
  // its own parent id, with no name; a greater depth takes the id and name from parent_id.
  struct Case {
    const char* json;
    std::string parentId, parentName;
    int depth;
  } cases[] = {
      {R"({"id": 5, "name": "Sub", "parent_id": {"id": 1, "name": "All"}})", "", "", 0},
      {R"({"id": 1, "name": "All", "depth": 0})", "1", "", 0},
      {R"({"id": 5, "name": "Sub", "depth": "2", "parent_id": {"id": 1, "name": "All"}})", "1", "All", 2},
  };
  for (const auto& c : cases) {
    qta::T2UserGroup group;
    group.Load(Json::parse(c.json));
    EXPECT_EQ(group.ParentId(), c.parentId) << c.json;
    EXPECT_EQ(group.ParentName(), c.parentName) << c.json;
    EXPECT_EQ(group.Depth(), c.depth) << c.json;
  }
  qta::T2UserGroup withoutParentName;
  // From depth 1 on the parent's name is required, so a parent with only an id fails the load.
  EXPECT_THROW(withoutParentName.Load(Json::parse(R"({"id": 5, "depth": 1, "parent_id": {"id": 1}})")),
               qta::BioStarError);
}

TEST(UserGroupCollections, FindIdIsExactAndFirstWins) {
  qta::T2UserGroups tree;
  for (const char* text :
       {R"({"id": "2", "name": "Sales"})", R"({"id": "3", "name": "sales"})", R"({"id": "4", "name": "Sales"})"}) {
    tree.userGroup.emplace_back();
    tree.userGroup.back().Load(Json::parse(text));
  }
  // Groups 2 and 4 share this name and the earlier one is returned. Group 3 differs only in case
  // and is found separately.
  EXPECT_EQ(tree.FindId("Sales"), "2");
  EXPECT_EQ(tree.FindId("sales"), "3");
  EXPECT_EQ(tree.FindId("SALES"), "");

  qta::TUserGroups flat;
  flat.userGroup.emplace_back("8", "Night");
  EXPECT_EQ(flat.FindId("Night"), "8");
  EXPECT_EQ(flat.FindId("night"), "");
}

TEST(TMarcatge, LoadsAndShiftsToTheDeviceTimeZone) {
  qta::TMarcatge event;
  // The zone members come as numbers and as text, mixed on purpose here and in the next test: both
  // forms are read.
  event.Load(Event({{"timezone", {{"hour", 1}, {"half", 1}, {"negative", "0"}}},
                    {"is_dst", 1},
                    {"tna_key", "3"},
                    {"user_id", {{"user_id", "42"}, {"name", "Ana"}}},
                    {"user_group_id", {{"id", 1}}},
                    {"device_id", {{"id", 540000001}, {"name", "Door A"}}}}));
  EXPECT_EQ(event.Id(), 7);
  EXPECT_EQ(event.Datetime(), "2026-03-02T10:00:00.000Z");
  // 10:00 plus one hour, plus the half hour, plus one hour of summer time gives 12:30. The ending
  // stays Z although the clock time is now the device's, and Datetime keeps the original.
  EXPECT_EQ(event.DatetimeZone(), "2026-03-02T12:30:00.000Z");
  EXPECT_EQ(event.TnaKey(), 3);
  EXPECT_EQ(event.User.Id(), "42");
  EXPECT_EQ(event.User.Name(), "Ana");
  // A group without a name is accepted and leaves the name empty.
  EXPECT_EQ(event.UserGroup.Name(), "");
  EXPECT_EQ(event.Device.Id(), "540000001");
  EXPECT_EQ(event.DatetimeZoneFormat("dd/mm/yyyy hh:nn:ss"), "02/03/2026 12:30:00");
}

TEST(TMarcatge, NegativeZonesCrossMidnight) {
  Json jv = Event({{"datetime", "2026-03-02T01:00:00Z"},
                   {"timezone", {{"hour", "3"}, {"half", "0"}, {"negative", "1"}}},
                   {"is_dst", "0"},
                   {"device_id", {{"id", 1}, {"name", "Gate"}}}});
  // 01:00 minus three hours is 22:00 of the day before, so the date has to move too.
  EXPECT_EQ(qta::TMarcatge::GetDatetimeZone(jv), "2026-03-01T22:00:00.000Z");
}

TEST(TMarcatge, OldDevicesAndEventsWithoutAZoneGetTheComputersLocalTime) {
  Json zoned = {{"timezone", {{"hour", 1}, {"half", 1}, {"negative", "0"}}}, {"is_dst", 1}};
  // The zone is complete and usable, but "[OLD]" in the device name makes it ignored.
  Json old = Event(zoned);
  old["device_id"] = {{"id", 1}, {"name", "Hall [OLD]"}};
  Json notNumber = Event(zoned);
  // An hour that is no number does not fail; the event is treated like one without a zone.
  notNumber["timezone"]["hour"] = "one";
  notNumber["device_id"] = {{"id", 1}, {"name", "Hall"}};
  Json noZone = Event({{"device_id", {{"id", 1}, {"name", "Hall"}}}});
  {
    // In this notation the sign is reversed: CET-1 lies one hour east of UTC. Summer time starts
    // on the last Sunday of March, so 2 March is still +01:00.
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (const Json& jv : {old, notNumber, noZone})
      EXPECT_EQ(qta::TMarcatge::GetDatetimeZone(jv), "2026-03-02T11:00:00.000+01:00");
    Json summer = old;
    summer["datetime"] = "2026-07-01T23:30:00.250Z";
    // In July the offset is two hours: 23:30 becomes 01:30 of the next day, and the milliseconds
    // are kept.
    EXPECT_EQ(qta::TMarcatge::GetDatetimeZone(summer), "2026-07-02T01:30:00.250+02:00");
  }
  {
    LocalZone zone("NST+3:30");
    // West of UTC, 10:00 minus 3:30 gives 06:30. Local results carry their real offset, unlike
    // times shifted by the device's zone.
    EXPECT_EQ(qta::TMarcatge::GetDatetimeZone(old), "2026-03-02T06:30:00.000-03:30");
  }
  {
    LocalZone zone("UTC0");
    // An offset of zero is written as Z, not as +00:00.
    EXPECT_EQ(qta::TMarcatge::GetDatetimeZone(old), "2026-03-02T10:00:00.000Z");
  }
}

TEST(TMarcatge, OptionalAndRequiredMembers) {
  qta::TMarcatge plain;
  plain.Load(Event({{"tna_key", "F1"}}));
  // A key that is no number becomes 0 instead of failing the load, which is more lenient than the
  // user's counts.
  EXPECT_EQ(plain.TnaKey(), 0);
  EXPECT_EQ(plain.User.Id(), "");
  EXPECT_EQ(plain.Device.Id(), "");

  // Takes away one required member at a time from an otherwise complete event, so the exception
  // can only come from that one.
  for (const char* missing : {"id", "server_datetime", "datetime", "hint"}) {
    Json jv = Event(Json::object());
    jv.erase(missing);
    qta::TMarcatge event;
    EXPECT_THROW(event.Load(jv), qta::BioStarError) << missing;
  }
  for (const char* member : {"user_id", "user_group_id", "device_id"}) {
    qta::TMarcatge event;
    // These objects may be missing altogether, as in plain above, but one that is present must
    // have an id.
    EXPECT_THROW(event.Load(Event({{member, {{"name", "without id"}}}})), qta::BioStarError) << member;
  }
}

TEST(TMarcatge, HintBigger) {
  // Hints are compared as digit strings: a longer one is greater, and equal lengths are decided
  // digit by digit. This keeps values exact where a double or a 64-bit integer would lose digits
  // or overflow.
  struct Case {
    std::string mine, theirs;
    bool bigger;
  } cases[] = {
      {"12345", "999", true},  // the longer text is the greater
      {"999", "12345", false},
      {"12345", "12344", true},
      {"12345", "12345", false},                                    // equal hints: not greater
      {"12345678901234567", "12345678901234566", true},             // the 17th digit decides
      {"1234567890123456799999", "1234567890123456800000", false},  // beyond 64 bits
      {"9234567890123456000001", "9234567890123456000000", true},
  };
  for (const auto& c : cases) {
    qta::TMarcatge event;
    event.SetHint(c.mine);
    EXPECT_EQ(event.HintBigger(c.theirs), c.bigger) << c.mine << " > " << c.theirs;
  }
  qta::TMarcatge event;
  event.SetHint("12a");
  // Both texts have three characters, so the length settles nothing and the letter must be
  // noticed.
  EXPECT_THROW(event.HintBigger("123"), qta::BioStarError);
  event.SetHint("123");
  // Empty text is an error too, rather than simply the shorter and therefore smaller hint.
  EXPECT_THROW(event.HintBigger(""), qta::BioStarError);
}

TEST(TMarcatge, DatetimeBigger) {
  // Returns the later of two date texts exactly as it was written. An argument that cannot be read
  // loses, and a tie goes to the argument. In the last case 11:00+05:00 would be 06:00 in UTC, yet
  // it wins because the clock times 11:00 and 10:00 are compared.
  struct Case {
    std::string theirs, expected;
  } cases[] = {
      {"", "2026-03-02T10:00:00.000Z"},
      {"not a date", "2026-03-02T10:00:00.000Z"},
      {"2026-03-02T09:59:59.999Z", "2026-03-02T10:00:00.000Z"},
      {"2026-03-02T10:00:00.001Z", "2026-03-02T10:00:00.001Z"},
      {"2026-03-02T10:00:00Z", "2026-03-02T10:00:00Z"},            // equal: the argument
      {"2026-03-02T11:00:00+05:00", "2026-03-02T11:00:00+05:00"},  // read without conversion
  };
  qta::TMarcatge event;
  event.SetDatetime("2026-03-02T10:00:00.000Z");
  for (const auto& c : cases) EXPECT_EQ(event.DatetimeBigger(c.theirs), c.expected) << c.theirs;
  event.SetDatetime("garbage");
  // When the event's own date cannot be read it is returned as it is, even against a valid
  // argument.
  EXPECT_EQ(event.DatetimeBigger("2026-03-02T10:00:00Z"), "garbage");
}

TEST(TDevice, LoadsTypeGroupVersionAndTnaKeys) {
  qta::TDevice device;
  device.Load(Json::parse(R"({
    "id": 540000001, "name": "Door A", "status": "1",
    "device_type_id": {"id": 10, "name": "Face terminal"}, "device_group_id": {"id": 1},
    "version": {"firmware": "1.2"}, "lan": {"ip": "10.0.0.5", "port": 51211},
    "tna": {"mode": "2", "fixed_code": "4", "required": "true",
            "tna_keys": [{"enabled": "true", "label": "In"}, {"enabled": 0, "label": "Out"}]}
  })"));
  EXPECT_EQ(device.Id(), "540000001");
  EXPECT_EQ(device.Status(), 1);
  EXPECT_EQ(device.DeviceType.Name(), "Face terminal");
  EXPECT_EQ(device.DeviceGroup.Id(), "1");
  EXPECT_EQ(device.DeviceGroup.Name(), "");
  // Nested objects are kept as compact JSON text and not split into fields; a device without them
  // gives "{}", as the next test shows.
  EXPECT_EQ(device.Version(), R"({"firmware":"1.2"})");
  EXPECT_EQ(device.Lan(), R"({"ip":"10.0.0.5","port":51211})");
  EXPECT_EQ(device.TnaMode(), "2");
  EXPECT_EQ(device.TnaFixedCode(), 4);
  EXPECT_TRUE(device.TnaRequired());
  ASSERT_EQ(device.tnaKeys.size(), 2u);
  // The JSON has no key numbers: they follow from the position in the list, starting at 1. A
  // disabled key is kept as well, so it does not shift the numbers after it.
  EXPECT_EQ(device.tnaKeys[0].Key(), 1);
  EXPECT_TRUE(device.tnaKeys[0].Enabled());
  EXPECT_EQ(device.tnaKeys[1].Key(), 2);
  EXPECT_EQ(device.tnaKeys[1].Name(), "Out");
  EXPECT_FALSE(device.tnaKeys[1].Enabled());
}

TEST(TDevice, WithoutTnaHasNoKeysAndRequiredMembersAreChecked) {
  qta::TDevice device;
  device.Load(Json::parse(R"({"id": "1", "name": "Gate", "status": 0, "device_type_id": {"id": 2, "name": "X"}})"));
  EXPECT_TRUE(device.tnaKeys.empty());
  EXPECT_EQ(device.TnaFixedCode(), 0);
  EXPECT_FALSE(device.TnaRequired());
  EXPECT_EQ(device.Version(), "{}");
  EXPECT_EQ(device.Lan(), "{}");

  qta::TDevice notExact;
  notExact.Load(Json::parse(
      R"({"id": "1", "name": "G", "status": 0, "device_type_id": {"id": 2, "name": "X"}, "tna": {"required": "True"}})"));
  // Only the exact text "true" sets this flag, so "True" reads as not required and raises no
  // error.
  EXPECT_FALSE(notExact.TnaRequired());

  // Missing in turn: the device id, the name of the device type, and the enabled flag of a key.
  // The rest of each text is valid, so that gap alone must fail the load.
  for (const char* text : {R"({"name": "G", "status": 0, "device_type_id": {"id": 2, "name": "X"}})",
                           R"({"id": "1", "name": "G", "status": 0, "device_type_id": {"id": 2}})",
                           R"({"id": "1", "name": "G", "status": 0, "device_type_id": {"id": 2, "name": "X"},
                               "tna": {"tna_keys": [{"label": "no enabled flag"}]}})"}) {
    qta::TDevice bad;
    EXPECT_THROW(bad.Load(Json::parse(text)), qta::BioStarError) << text;
  }
}

TEST(SmallRecords, EventTypeWiegandFormatAndIdName) {
  qta::TEventType type;
  type.Load(Json::parse(R"({"code": "1102", "name": "Verify success", "alterable": "FALSE", "enable_alert": 1,
                            "message_key": "ignored", "description": "ok"})"));
  EXPECT_EQ(type.Code(), 1102);
  // Flags of an event type accept upper case text and the number 1.
  EXPECT_FALSE(type.Alterable());
  EXPECT_TRUE(type.EnableAlert());
  // The JSON does carry a message_key, but loading does not take it over, so the getter stays
  // empty.
  EXPECT_EQ(type.MessageKey(), "");
  EXPECT_EQ(type.Description(), "ok");

  qta::TWiegandFormat format;
  format.Load(Json::parse(R"({"id": 0, "name": "26-bit standard", "length": "26"})"));
  // An id of 0 is a real id and becomes the text "0", not empty text.
  EXPECT_EQ(format.Id(), "0");
  EXPECT_EQ(format.Length(), 26);
  EXPECT_EQ(format.Description(), "");

  qta::TIdName idName("keep", "keep");
  // A member that is absent leaves the old value, while one that is null clears it: id keeps
  // "keep" and name becomes empty.
  idName.Load(Json::parse(R"({"name": null})"));
  EXPECT_EQ(idName.Id(), "keep");
  EXPECT_EQ(idName.Name(), "");
}

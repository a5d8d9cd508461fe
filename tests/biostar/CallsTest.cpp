/*
 * Tests the BioStar 2 client's calls against a simulated server. Most tests open a Session, plant
 * rows with SetData or a failure with Fault, call the client, and then check two sides: what the
 * client returned and the request the simulator recorded. Bodies are often compared as exact text,
 * so a change in spacing or member order fails a test even when the JSON means the same. A planted
 * fault stays in force for the calls that follow until another one replaces it.
 */
#include "biostar/QTA_API.h"

#include <gtest/gtest.h>

#include "tests/biostar/SimFixture.h"

using biostar_test::ErrorOf;
using biostar_test::SimFixture;
using qta::Json;
using qta::TDM_QTAAPI;
using qta::TResponse;

namespace {

// A simulator with a logged-in client.
struct Session {
  // Declared before the client, so that the port exists when the client logs in and the server is
  // still there when the client is destroyed.
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  Session() { api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1"); }
  // Returns the body of the latest matching request. The throw makes a call that was never sent
  // fail the test with a clear text, where back() on an empty list would be undefined.
  std::string LastBody(const std::string& method, const std::string& path) {
    auto requests = sim.RequestsTo(method, path);
    if (requests.empty()) throw std::runtime_error("no " + method + " " + path);
    return requests.back()["body"];
  }
};

// Numbers the rows from "1" in the order given: {"Shift", "BADGE"} makes BADGE number "2", the id
// the lookup test expects.
Json Fields(std::initializer_list<const char*> names) {
  Json rows = Json::array();
  int id = 1;
  for (const char* name : names) rows.push_back({{"id", std::to_string(id++)}, {"name", name}});
  return rows;
}

// The client sends these times without shifting them to another zone: At(2024, 5, 6, 7, 8, 9)
// leaves as "2024-05-06T07:08:09.000Z".
qta::TDateTime At(int year, int month, int day, int hour, int minute, int second = 0) {
  qta::DateTimeParts parts;
  parts.year = year, parts.month = month, parts.day = day, parts.hour = hour, parts.minute = minute;
  parts.second = second;
  return qta::EncodeDateTime(parts);
}

}  // namespace

TEST(FieldCleaning, NameAndPhone) {
  // A phone number keeps its digits and the plus sign; the other characters are removed without
  // leaving a gap.
  EXPECT_EQ(TDM_QTAAPI::FieldPhone_AllowedCharacters("+1 (2) 3"), "+123");
  EXPECT_EQ(TDM_QTAAPI::FieldPhone_AllowedCharacters("tel: 600-11.22"), "6001122");
  // In a name each forbidden character becomes one space, so the length stays the same; the hyphen
  // and letters outside ASCII are kept.
  EXPECT_EQ(TDM_QTAAPI::FieldName_AllowedCharacters("a.b'c\"d|e\\f/g*h?i:j\tk-ñ"), "a b c d e f g h i j k-ñ");
}

TEST(CustomFields, NamesAsCsvAndLookupIgnoringCase) {
  Session s;
  s.sim.SetData("custom_fields", Fields({"A", "B", "C"}));
  EXPECT_EQ(s.api.getCustomUserFields_name_csv(), "A;B;C");

  s.sim.SetData("custom_fields", Fields({"Shift", "BADGE"}));
  // A marker value: a lookup that finds nothing must leave the caller's id as it was.
  std::string id = "untouched";
  EXPECT_TRUE(s.api.assignedCustomUserField("badge", id));
  EXPECT_EQ(id, "2");
  id = "untouched";
  // The whole name has to match apart from case, so one extra letter is enough to miss "BADGE".
  EXPECT_FALSE(s.api.assignedCustomUserField("badges", id));
  EXPECT_EQ(id, "untouched");

  s.sim.SetData("custom_fields", Json::array());
  EXPECT_EQ(s.api.getCustomUserFields_name_csv(), "");
  EXPECT_FALSE(s.api.assignedCustomUserField("badge", id));

  s.sim.SetData("custom_fields", Json::array({{{"id", "1"}}}));  // a row without a name
  // rfind with position 0 yields 0 when the text starts with the prefix. What follows the arrow is
  // left unchecked.
  EXPECT_EQ(ErrorOf([&] {
              s.api.getCustomUserFields_name_csv();
            }).rfind("ERROR getCUF: Biostar2 - /api/setting/custom_fields -> ", 0),
            0u);
}

TEST(UserGroups, NestedTreeFlatListAndNewGroup) {
  Session s;
  qta::T2UserGroups tree;
  Json reply = s.api.QTA_getUserGroups(s.response, tree);
  EXPECT_TRUE(s.response.ok);
  ASSERT_EQ(tree.userGroup.size(), 3u);
  EXPECT_EQ(tree.userGroup[0].ParentId(), "1");  // the top group is its own parent
  EXPECT_EQ(tree.userGroup[2].ParentId(), "1001");
  EXPECT_EQ(tree.userGroup[2].ParentName(), "Sales");
  EXPECT_EQ(tree.userGroup[2].Depth(), 2);
  EXPECT_EQ(tree.FindId("Sales North"), "1002");

  qta::TUserGroups flat;
  s.api.getUserGroups(s.response, flat);
  EXPECT_EQ(flat.userGroup.size(), 3u);
  // The flat list is asked for with an empty JSON object, so no filter or limit is sent.
  EXPECT_EQ(s.LastBody("POST", "/api/v2/user_groups/search"), "{}");

  s.api.addUserGroups(s.response, "Sales \"South\"", "1001");
  EXPECT_TRUE(s.response.ok);
  // The name is escaped as a JSON string, while the parent id goes in bare as a number.
  EXPECT_EQ(s.LastBody("POST", "/api/user_groups"),
            R"({"UserGroup": {"parent_id":{"id":1001},"name":"Sales \"South\""}})");
  // Because the parent id is placed in the body unquoted, a text that is not a plain id has to be
  // rejected. The count below is still 1, which shows that the exception comes before anything is
  // sent.
  EXPECT_THROW(s.api.addUserGroups(s.response, "x", "1001}, {\"id\": 1"), qta::BioStarError);
  EXPECT_EQ(s.sim.RequestsTo("POST", "/api/user_groups").size(), 1u);
}

TEST(Users, AddUserClampsOldDatesAndBuildsTheBody) {
  Session s;
  qta::TUser user;
  user.SetUserId("77");
  user.SetName("J. R. Smith");
  // An address of blanks counts as none: the expected body has no "email" member.
  user.SetEmail("  ");
  user.SetPhoneNumber("+34 600-1");
  user.UserGroup.SetId("1001");
  user.SetStartDatetime(At(2024, 5, 6, 7, 8, 9));
  // Too old a date is moved, not refused: this expiry becomes 2001-01-01 at 23:59, whereas an old
  // start, as in the second user below, becomes the same day at 00:00.
  user.SetExpiryDatetime(At(1999, 6, 1, 12, 0));
  user.Cards.emplace_back();
  user.Cards.back().SetId("3");
  s.api.addUser(s.response, user, true);
  EXPECT_TRUE(s.response.ok);

  std::string body = s.LastBody("POST", "/api/users");
  // A new user's phone is sent as typed, "+34 600-1", while the name is cleaned: each dot of "J.
  // R. Smith" turns into a space, which leaves two spaces in a row.
  EXPECT_EQ(
      body,
      R"({"User":{"user_id":"77","name":"J  R  Smith","phone":"+34 600-1","user_group_id":{"id":1001},)"
      R"("disabled":"false","start_datetime":"2024-05-06T07:08:09.000Z","expiry_datetime":"2001-01-01T23:59:00.000Z",)"
      R"("user_title":"","department":"","cards":[{"id":"3"}]}})");
  // With true as last argument the response also keeps the method, address and body of the
  // request. The second user passes false and a fresh TResponse, whose endpoint therefore stays
  // empty.
  EXPECT_EQ(s.response.endpoint, "POST " + s.api.url() + "users\r\n" + body);

  qta::TUser old;
  old.SetUserId("78");
  old.SetEmail("x@example.com");
  old.UserGroup.SetId("1");
  old.SetStartDatetime(At(1990, 1, 1, 8, 0));
  old.SetExpiryDatetime(At(2040, 1, 1, 8, 0));
  TResponse second;
  s.api.addUser(second, old, false);
  Json sent = Json::parse(s.LastBody("POST", "/api/users"));
  EXPECT_EQ(sent["User"]["email"], "x@example.com");
  EXPECT_EQ(sent["User"]["start_datetime"], "2001-01-01T00:00:00.000Z");
  EXPECT_EQ(sent["User"]["expiry_datetime"], "2040-01-01T08:00:00.000Z");  // only old dates move on a new user
  EXPECT_FALSE(sent["User"].contains("cards"));
  EXPECT_EQ(second.endpoint, "");

  // The server refuses a second user with the same id: the envelope says so.
  s.api.addUser(s.response, user, false);
  EXPECT_FALSE(s.response.ok);
  EXPECT_EQ(s.response.code, "210");

  // The group id is a required number in the body, so a user without one cannot be sent.
  qta::TUser noGroup;
  EXPECT_THROW(s.api.addUser(s.response, noGroup, false), qta::BioStarError);
}

TEST(Users, PutUserSendsTheFlaggedMembersCleanedAndClamped) {
  Session s;
  qta::TUser user;
  user.SetUserId("42");
  user.SetName("Ana: \"P.\"");
  user.SetPhoneNumber("+1 (2) 3");
  // Set on the user but not flagged in fields, so it must be missing from the body.
  user.SetEmail("not sent");
  user.SetStartDatetime(At(1990, 3, 3, 3, 3));
  user.SetExpiryDatetime(At(2045, 3, 3, 3, 3));
  TDM_QTAAPI::UserFields fields;
  fields.name = fields.phone = fields.start_datetime = fields.expiry_datetime = true;
  s.api.putUser(s.response, user, fields);
  EXPECT_TRUE(s.response.ok);
  // An update cleans and limits more than an insert does. The phone loses its spaces and brackets,
  // and the expiry of 2045 is brought down to the end of 2030, while a new user keeps an expiry of
  // 2040.
  EXPECT_EQ(s.LastBody("PUT", "/api/users/42"),
            R"({"User":{"name":"Ana   P  ","phone":"+123","start_datetime":"2001-01-01T00:00:00.000Z",)"
            R"("expiry_datetime":"2030-12-31T23:59:00.000Z"}})");
  EXPECT_EQ(s.sim.Data("users")[1]["phone"], "+123");

  // The two other overloads: one takes a member's name and an unescaped value, the next a complete
  // JSON body.
  s.api.putUser(s.response, "42", "department", "R&D \"1\"");
  EXPECT_EQ(s.LastBody("PUT", "/api/users/42"), R"({"User":{"department":"R&D \"1\""}})");
  s.api.putUser(s.response, "42", R"({"User": {"user_title": "Lead"}})");
  EXPECT_EQ(s.sim.Data("users")[1]["user_title"], "Lead");

  s.sim.Fault("server_error");
  // The error text carries the body that was sent, in brackets after the status, so that a log
  // shows what the server failed on.
  EXPECT_EQ(ErrorOf([&] { s.api.putUser(s.response, user, TDM_QTAAPI::UserFields{.phone = true}); }),
            R"(HTTPProtocolError:500[{"User":{"phone":"+123"}}])");
}

TEST(Users, ListsSingleUsersAndDeletion) {
  Session s;
  qta::TUsers found;
  s.api.getUsersList(s.response, found, "Ana");
  ASSERT_EQ(found.user.size(), 1u);
  EXPECT_EQ(found.user[0].Photo(), "");  // lists never load photos
  EXPECT_EQ(found.user[0].FindCustomUserFieldItem("1"), "B-17");
  // The text search fills in group "1", limit 0 and the order by itself; the caller gives the text
  // alone.
  EXPECT_EQ(s.LastBody("POST", "/api/v2/users/search"),
            R"({"limit": 0,"search_text": "Ana","user_group_id": "1","order_by": "name:false"})");

  qta::TUsers sales;
  // This overload lists one group by a GET request, so the colon of the order has to be sent as
  // %3A.
  s.api.getUsersList(s.response, sales, 1001, "name:false");
  ASSERT_EQ(sales.user.size(), 1u);
  EXPECT_EQ(s.sim.RequestsTo("GET", "/api/users?").back()["path"],
            "/api/users?limit=0&group_id=1001&order_by=name%3Afalse");

  qta::TUsers byParams;
  s.api.getUsersParamsList(s.response, byParams, "limit=0&group_id=1");
  // Find returns a position and not an id: user 42 is the second row, which is why the tests read
  // the simulator's row 1 for that user.
  EXPECT_EQ(byParams.Find("42"), 1);

  qta::TUser ana;
  s.api.getUser(s.response, ana, "42");
  EXPECT_EQ(ana.Photo(), "UEhPVE8=");
  EXPECT_EQ(ana.Cards.at(0).CardId(), "5001");
  EXPECT_EQ(Json::parse(s.api.getUser("42"))["name"], "Ana Puig");

  // The id stays one query value: no user has it.
  EXPECT_EQ(ErrorOf([&] { s.api.delUser(s.response, "42 &id=1"); }), "HTTPProtocolError:404");
  // Space, ampersand and equals sign are sent as %20, %26 and %3D. Left bare, the ampersand would
  // start a second id parameter and the call would name user 1.
  EXPECT_EQ(s.sim.RequestsTo("DELETE", "/api/users").back()["path"], "/api/users?id=42%20%26id%3D1");
  s.api.delUser(s.response, "42");
  EXPECT_TRUE(s.response.ok);
  EXPECT_EQ(s.sim.Data("users").size(), 1u);

  s.sim.Fault("unauthorized");
  qta::TUsers untouched;
  // A refused list gives an empty object and leaves the caller's list alone, while the single-user
  // call below throws with the server's reply in its text.
  EXPECT_EQ(s.api.getUsersList(s.response, untouched, ""), Json::object());
  EXPECT_TRUE(untouched.user.empty());
  EXPECT_EQ(ErrorOf([&] { s.api.getUser("1"); }),
            R"(ERROR: JSON->{"Response":{"code":"1001","message":"Login required."}})");
  s.sim.Fault("server_error");
  // The leading "1" is the group id that was asked for, put directly before the error. The list by
  // parameters puts the full address and a blank line there instead.
  EXPECT_EQ(ErrorOf([&] { s.api.getUsersList(s.response, untouched, 1, ""); }), "1HTTPProtocolError:500");
  EXPECT_EQ(ErrorOf([&] { s.api.getUsersParamsList(s.response, untouched, "limit=1"); }),
            s.api.url() + "users?limit=1\r\n\r\nHTTPProtocolError:500");
}

TEST(Cards, CardSearchPagesAndNewCards) {
  Session s;
  Json cards = Json::array();
  // With pages of 200 rows, 450 cards fill two pages and part of a third. Card 9420 is row index
  // 420 with id "421", so it is found on the page at offset 400 after three requests.
  for (int i = 0; i < 450; ++i)
    cards.push_back({{"id", std::to_string(i + 1)},
                     {"card_id", std::to_string(9000 + i)},
                     {"status", "1"},
                     {"is_blocked", "false"},
                     {"user_id", {{"user_id", "42"}, {"name", "Ana Puig"}}}});
  s.sim.SetData("cards", cards);

  qta::TCard card;
  Json row = s.api.getCard(s.response, card, "9420");
  EXPECT_TRUE(s.response.ok);
  EXPECT_EQ(row["id"], "421");
  EXPECT_EQ(card.Id(), "421");
  EXPECT_EQ(card.UserName(), "Ana Puig");
  auto pages = s.sim.RequestsTo("GET", "/api/cards?");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2]["path"], "/api/cards?offset=400&limit=200");

  qta::TCard missing;
  // "1" is the id of a row but not a card_id, which run from 9000 to 9449, so nothing may match. A
  // card that is not found gives a null row and ok set to false, without an exception.
  EXPECT_TRUE(s.api.getCard(s.response, missing, "1").is_null());
  EXPECT_FALSE(s.response.ok);
  EXPECT_EQ(s.sim.RequestsTo("GET", "/api/cards?").size(), 6u);  // three more pages, then the total ends it

  std::string newId;
  std::string text = s.api.postCard(s.response, "0", "CSN", "7\"7", "0", newId);
  EXPECT_TRUE(s.response.ok);
  EXPECT_FALSE(newId.empty());
  // The new id handed back is the one in the first row of the server's reply, and that reply is
  // also returned as text.
  EXPECT_EQ(Json::parse(text)["CardCollection"]["rows"][0]["id"], newId);
  EXPECT_EQ(s.LastBody("POST", "/api/cards"),
            R"({"CardCollection": {"rows": [{"card_type": {"id":"0","type":"CSN"},"card_id":"7\"7",)"
            R"("display_card_id": "7\"7","idDel":false,"wiegand_format_id": {"id":"0"}}]}})");
  s.sim.Fault("server_error");
  // Adding a card does not throw on a server error: it returns an empty text and puts the error
  // into the response, so callers have to look at ok.
  EXPECT_EQ(s.api.postCard(s.response, "0", "CSN", "8", "0", newId), "");
  EXPECT_FALSE(s.response.ok);
  EXPECT_EQ(s.response.message, "HTTPProtocolError:500");
}

TEST(Events, SearchBodiesAndLoadedEvents) {
  Session s;
  std::vector<qta::TMarcatge> events;
  // The event types are placed in the body as written. With their quotes they appear as
  // "1102","1101"; the plain 1102 passed to the date-span overload below appears as a number.
  s.api.getEvents(s.response, events, "2026-03-02T07:00:00.000Z", "540000001", "\"1102\",\"1101\"", 100);
  EXPECT_EQ(
      s.LastBody("POST", "/api/events/search"),
      R"({"Query":{"limit":100,"conditions":[{"column": "datetime","operator": 5,"values": ["2026-03-02T07:00:00.000Z"]},)"
      R"({"column": "device_id","operator":0,"values":["540000001"]},{"column":"event_type_id","operator":2,"values":["1102","1101"]}],)"
      R"("orders": [{"column": "datetime","descending": false}]}})");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Id(), 100);
  EXPECT_EQ(events[0].DatetimeZone(), "2026-03-02T09:00:00.000Z");
  EXPECT_EQ(events[1].TnaKey(), 2);

  s.api.getEvents(s.response, events, "", "540000001", "1102", 1);
  // An empty start leaves the date condition out, so the device and the event type remain.
  EXPECT_EQ(Json::parse(s.LastBody("POST", "/api/events/search"))["Query"]["conditions"].size(), 2u);
  // Loaded events are added to the vector, not put in place of its content: two from the first
  // call and one from this one, whose limit is 1.
  EXPECT_EQ(events.size(), 3u);

  std::vector<qta::TMarcatge> span;
  // The overload with a start and an end has no limit argument and sends 3000. Its last argument
  // asks for the newest first, which is why event 101 now comes before 100.
  s.api.getEvents(s.response, span, "2026-03-02T00:00:00.000Z", "2026-03-02T23:59:59.000Z", "540000001", "1102", true);
  EXPECT_EQ(
      s.LastBody("POST", "/api/events/search"),
      R"({"Query":{"limit":3000,"conditions":[{"column":"datetime","operator":3,"values":["2026-03-02T00:00:00.000Z","2026-03-02T23:59:59.000Z"]},)"
      R"({"column": "device_id","operator":0,"values":["540000001"]},{"column":"event_type_id","operator":2,"values":[1102]}],)"
      R"("orders":[{"column":"datetime","descending":true}]}})");
  ASSERT_EQ(span.size(), 2u);
  EXPECT_EQ(span[0].Id(), 101);

  // Since the types go into the array unescaped, a text that would close the array and add members
  // has to be rejected.
  EXPECT_THROW(s.api.getEvents(s.response, span, "", "1", "1102]}],\"x\":[", 1), qta::BioStarError);
  s.sim.Fault("unauthorized");
  s.api.getEvents(s.response, span, "", "1", "1102", 1);
  // After a reply that refuses the login the vector keeps its two events, and no exception is
  // raised.
  EXPECT_EQ(span.size(), 2u);
}

TEST(Devices, DoorsEventTypesAndWiegandFormats) {
  Session s;
  qta::TDevices devices;
  s.api.getDevicesList(s.response, devices);
  ASSERT_EQ(devices.device.size(), 1u);
  EXPECT_EQ(devices.device[0].tnaKeys.size(), 2u);

  qta::TDevice device;
  s.api.getDevice(s.response, device, "540000001");
  EXPECT_EQ(device.Name(), "Entrance");
  // One device is read from its "config" address, not from the plain device address.
  EXPECT_EQ(s.sim.RequestsTo("GET", "/api/devices/").back()["path"], "/api/devices/540000001/config");
  s.api.putDevice(s.response, "540000001", R"({"Device": {"name": "Front"}})");
  EXPECT_EQ(s.sim.Data("devices")[0]["name"], "Front");
  qta::TDevice unknown;
  // An unknown device is answered with status 404, which reaches the caller as an exception and
  // not through response.ok.
  EXPECT_EQ(ErrorOf([&] { s.api.getDevice(s.response, unknown, "9"); }), "HTTPProtocolError:404");

  std::vector<qta::TIdName> doors;
  s.api.DoorList(s.response, doors);
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_EQ(doors[1].Name(), "Store room");
  EXPECT_EQ(s.LastBody("POST", "/api/v2/doors/search"),
            R"({"limit": 1000,"search_text": "","door_group_id": "1","order_by": "name:false"})");
  s.api.DoorOpen(s.response, 2);
  EXPECT_TRUE(s.response.ok);
  // The door's id is sent as a number inside a collection of one row, even though a single door is
  // opened.
  EXPECT_EQ(s.LastBody("POST", "/api/doors/open"), R"({"DoorCollection": {"total": 1,"rows": [{"id":2}]}})");

  qta::TEventTypes types;
  // Two names are asked for and two types come back; the checks below rely on the CARD type, 1102,
  // being the first.
  s.api.getEventTypesList(s.response, types, {"CARD", "DOOR"});
  ASSERT_EQ(types.eventTypes.size(), 2u);
  EXPECT_EQ(types.eventTypes[0].Code(), 1102);
  EXPECT_TRUE(types.eventTypes[1].EnableAlert());

  qta::TWiegandFormats formats;
  s.api.getWiegandFormats(s.response, formats);
  ASSERT_EQ(formats.wiegandFormat.size(), 1u);
  EXPECT_EQ(formats.wiegandFormat[0].Length(), 26);
}

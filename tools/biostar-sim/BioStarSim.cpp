/*
 * Answers REST calls from JSON collections held in memory and keeps a log of what clients sent.
 * InstallRoutes binds each path to a lambda; the ones under /api/ are wrapped by Api, which logs
 * the call, applies the fault, checks the session and holds mutex_ while the lambda runs. Login
 * adds an id to sessions_, where later calls and IsSession look it up. The /tna/ and /__sim/
 * routes bypass Api, so faults and sessions do not affect them, and they lock for themselves.
 * httplib serves requests on several threads, which is why the collections, log, sessions, fault
 * and id counter share one mutex.
 */
#include "BioStarSim.h"

#include <openssl/rand.h>

#include <algorithm>

namespace biostar_sim {
namespace {

const char* const kJson = "application/json";

// A string gives its bare content, other types their JSON form, so the number 5 and the string "5"
// compare as equal ids.
std::string Text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Gives "" when the member, or the inner member, is absent, so callers cannot tell a missing value
// from an empty one. With inner it goes one level down: "parent_id", "id" on {"parent_id": {"id":
// "7"}} gives "7".
std::string MemberText(const Json& object, const char* name, const char* inner = nullptr) {
  if (!object.is_object() || !object.contains(name)) return {};
  const Json& value = object[name];
  if (!inner) return Text(value);
  return value.is_object() && value.contains(inner) ? Text(value[inner]) : std::string();
}

// 16 random bytes become 32 lower-case hex digits, high half first: 0xA7 gives "a7". It throws
// when the generator fails, so no predictable id is handed out.
std::string NewSessionId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a session id");
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

void Reply(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), kJson);
}

// The body must be an object, since the success envelope is added as one more member beside the
// payload.
void Ok(httplib::Response& response, Json body = Json::object()) {
  body["Response"] = {{"code", "0"}, {"message", "Success"}};
  Reply(response, 200, body);
}

// The HTTP status and the envelope's code are independent: a refusal can travel with status 200,
// and then only the code tells.
void Fail(httplib::Response& response, int status, const std::string& code, const std::string& message) {
  Reply(response, status, {{"Response", {{"code", code}, {"message", message}}}});
}

// The total goes out as text, not as a number, and counts the rows given.
Json Collection(const Json& rows) { return {{"total", std::to_string(rows.size())}, {"rows", rows}}; }

// An empty or malformed body gives nothing. Valid JSON of another type than object still comes
// back, so callers test the shape themselves.
std::optional<Json> BodyJson(const httplib::Request& request) {
  try {
    return Json::parse(request.body);
  } catch (const Json::parse_error&) {
    return std::nullopt;
  }
}

// The array element whose member `key` (as text) equals id.
Json* FindRow(Json& rows, const char* key, const std::string& id) {
  // The pointer leads into the array and holds only until the array grows or shrinks. An id of ""
  // matches a row that lacks the member.
  for (Json& row : rows)
    if (MemberText(row, key) == id) return &row;
  return nullptr;
}

}  // namespace

std::string Usage() {
  return R"(Ports: the REST port is printed alone on the first line of standard output, the event WebSocket's
port (ws[s]://HOST:PORT/wsapi, a port of its own) on the second line.

REST under /api/ (every call but login needs the header bs-session-id of a live session, else 401):
  POST /api/login {"User": {"login_id", "password"}}: the session in the reply header bs-session-id
  POST /api/logout; GET /api/setting/custom_fields; GET /api/user_groups; POST /api/v2/user_groups/search;
  POST /api/user_groups; POST /api/v2/users/search; GET /api/users?group_id=&order_by=; GET|PUT /api/users/ID;
  POST /api/users; DELETE /api/users?id=ID; GET /api/cards?offset=&limit=; POST /api/cards;
  GET /api/cards/wiegand_formats; GET /api/devices; GET /api/devices/ID/config; PUT /api/devices/ID;
  POST /api/v2/doors/search; POST /api/doors/open; GET /api/event_types; POST /api/events/search;
  POST /api/events/start; POST /api/events/stop
Time and attendance: any method on /tna/... echoes {"method", "path", "body"} in a success envelope.

Control and inspection:
  GET    /__sim/requests          every call (REST and WebSocket texts) as {method, path, headers, body}
  DELETE /__sim/requests          forgets them
  POST   /__sim/fault {"mode"}    "refuse_login" (a login reply with code 1003), "no_session_header" (a login
                                  without the header), "unauthorized" (every /api call: 401 envelope),
                                  "server_error" (every /api call: 500), "not_json" (every /api call: an HTML
                                  page), "none"
  GET    /__sim/data/NAME         a collection: custom_fields, user_groups, users, cards, devices, doors,
  PUT    /__sim/data/NAME         event_types, wiegand_formats, events (PUT replaces it with the JSON array)
  POST   /__sim/push_event        pushes the JSON body to every WebSocket client with a live session
                                  (?raw=1: the body as it stands, JSON or not); answers {"delivered": n}
  POST   /__sim/ws_drop           cuts every WebSocket connection; answers {"dropped": n}
)";
}

BioStarSim::BioStarSim(SimOptions options, Json data) : options_(std::move(options)), data_(std::move(data)) {}

// Takes the lock itself. Code that already holds mutex_, such as a handler run by Api, must look
// in sessions_ directly, because std::mutex is not recursive.
bool BioStarSim::IsSession(const std::string& session) {
  std::lock_guard lock(mutex_);
  return sessions_.count(session) > 0;
}

void BioStarSim::RecordSocketText(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Same four members as a REST entry, with empty headers, so a reader of the log can treat both
  // kinds alike.
  requests_.push_back({{"method", "WS"}, {"path", "/wsapi"}, {"headers", Json::object()}, {"body", text}});
}

// The caller must hold mutex_; this method only appends.
void BioStarSim::Record(const httplib::Request& request) {
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    // Header names are case-insensitive in HTTP; one spelling lets a test look up "bs-session-id"
    // however the client wrote it.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // When a header is repeated, the last value replaces the earlier ones.
    headers[lower] = value;
  }
  // The target keeps the query string, so "/api/users?group_id=2" is logged in full.
  requests_.push_back(
      {{"method", request.method}, {"path", request.target}, {"headers", headers}, {"body", request.body}});
}

// The returned closure owns the handler and locks for the whole call, so wrapped handlers run one
// at a time and must not call anything that locks mutex_ again.
BioStarSim::Handler BioStarSim::Api(Handler handler, bool needsSession) {
  return
      [this, handler = std::move(handler), needsSession](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        // Logged before the fault and session checks, so refused calls appear in the log too.
        Record(request);
        // This fault and the next come before the session check and therefore hit login as well;
        // "unauthorized" spares login, which needs no session.
        if (fault_ == "server_error") {
          response.status = 500;
          response.set_content("Internal Server Error", "text/plain");
          return;
        }
        if (fault_ == "not_json") {
          // The status is left unset, so httplib sends 200: the client gets HTML under a success
          // status.
          response.set_content("<html><body>Service Unavailable</body></html>", "text/html");
          return;
        }
        // A missing header reads as "", which is never in sessions_. The fault leaves the sessions
        // in place, so they work again once it is lifted.
        if (needsSession && (fault_ == "unauthorized" || !sessions_.count(request.get_header_value("bs-session-id")))) {
          Fail(response, 401, "1001", "Login required.");
          return;
        }
        handler(request, response);
      };
}

void BioStarSim::Login(const httplib::Request& request, httplib::Response& response) {
  auto body = BodyJson(request);
  if (!body) return Fail(response, 400, "400", "Invalid JSON body");
  std::string loginId = MemberText((*body)["User"], "login_id");
  std::string password = MemberText((*body)["User"], "password");
  // Checked before the fault, so wrong credentials give 401 even while "refuse_login" is on.
  if (loginId != options_.loginId || password != options_.password)
    return Fail(response, 401, "1003", "Login failed: invalid login id or password.");
  // Refuses correct credentials with HTTP 200, so the client has to read the envelope's code to
  // notice.
  if (fault_ == "refuse_login") return Fail(response, 200, "1003", "Login refused.");
  std::string session = NewSessionId();
  // The session becomes live even when the fault below withholds its header.
  sessions_.insert(session);
  if (fault_ != "no_session_header") response.set_header("bs-session-id", session);
  Ok(response, {{"User", {{"user_id", "1"}, {"name", "Administrator"}, {"login_id", loginId}}}});
}

// Keeps the events that meet all conditions, then sorts, then cuts to the limit. The caller holds
// mutex_ and passes an object, as value() throws on other types. data_ is const here, so "events"
// must already exist.
Json BioStarSim::SearchEvents(const Json& query) const {
  Json rows = Json::array();
  const Json& conditions = query.value("conditions", Json::array());
  for (const Json& event : data_["events"]) {
    bool keep = true;
    for (const Json& condition : conditions) {
      std::string column = MemberText(condition, "column");
      // A missing operator becomes -1, which fits no branch. Conditions that fit no branch are
      // ignored and do not exclude the event.
      int op = condition.value("operator", -1);
      const Json& values = condition.value("values", Json::array());
      std::string datetime = MemberText(event, "datetime");
      // Operator 5 is strictly later and 3 is a range with both ends included: with 10:00 as the
      // bound, an event at 10:00 fails the first and passes the second. Times are compared as
      // text, which follows time order only when they share one fixed-width format.
      if (column == "datetime" && op == 5 && !values.empty()) keep &= datetime > Text(values[0]);
      else if (column == "datetime" && op == 3 && values.size() == 2)
        keep &= datetime >= Text(values[0]) && datetime <= Text(values[1]);
      else if (column == "device_id" && op == 0 && !values.empty())
        keep &= MemberText(event, "device_id", "id") == Text(values[0]);
      else if (column == "event_type_id" && op == 2)
        keep &= std::any_of(values.begin(), values.end(),
                            [&](const Json& code) { return Text(code) == MemberText(event, "event_type_id", "code"); });
    }
    if (keep) rows.push_back(event);
  }
  // Oldest first unless the query asks otherwise; if several orders name datetime, the last one
  // decides.
  bool descending = false;
  for (const Json& order : query.value("orders", Json::array()))
    if (MemberText(order, "column") == "datetime") descending = order.value("descending", false);
  // The stable sort leaves events of equal time in their stored order, in both directions, so
  // replies are repeatable.
  std::stable_sort(rows.begin(), rows.end(), [descending](const Json& a, const Json& b) {
    return descending ? MemberText(a, "datetime") > MemberText(b, "datetime")
                      : MemberText(a, "datetime") < MemberText(b, "datetime");
  });
  // Cut after sorting: five matches, descending, with limit 2 give the two newest. Zero, a
  // negative or a missing limit returns everything.
  int limit = query.value("limit", 0);
  if (limit > 0 && rows.size() > static_cast<size_t>(limit)) rows.erase(rows.begin() + limit, rows.end());
  return rows;
}

// The handlers capture this, so the simulator must outlive the server.
void BioStarSim::InstallRoutes(httplib::Server& server) {
  using Req = httplib::Request;
  using Res = httplib::Response;

  // Login is the call that creates a session, so it is the one wrapped without the check.
  server.Post("/api/login", Api([this](const Req& q, Res& r) { Login(q, r); }, false));
  server.Post("/api/logout", Api([this](const Req& q, Res& r) {
                // From here on the same id gets 401 and IsSession returns false for it.
                sessions_.erase(q.get_header_value("bs-session-id"));
                Ok(r);
              }));
  server.Get("/api/setting/custom_fields", Api([this](const Req&, Res& r) {
               Ok(r, {{"CustomFieldCollection", Collection(data_["custom_fields"])}});
             }));

  // One handler serves both the list and the search path; a search body is not read, so the full
  // list comes back.
  auto groups = Api([this](const Req&, Res& r) { Ok(r, {{"UserGroupCollection", Collection(data_["user_groups"])}}); });
  server.Get("/api/user_groups", groups);
  server.Post("/api/v2/user_groups/search", groups);
  server.Post(
      "/api/user_groups", Api([this](const Req& q, Res& r) {
        auto body = BodyJson(q);
        // On an object, operator[] adds a null for a missing member, so one is_object test rejects
        // both an absent and a wrongly typed value. The handlers below rely on this too.
        if (!body || !(*body)["UserGroup"].is_object()) return Fail(r, 400, "400", "Invalid JSON body");
        const Json& group = (*body)["UserGroup"];
        std::string parentId = MemberText(group, "parent_id", "id");
        Json* parent = FindRow(data_["user_groups"], "id", parentId);
        if (!parent) return Fail(r, 400, "20", "Parent user group not found.");
        // Groups and cards draw from one counter that starts at 5000, so a number given to one is
        // not given to the other.
        std::string id = std::to_string(nextId_++);
        // One level below the parent: depth "1" gives "2", and a parent without a depth counts as
        // 0 and gives "1".
        int depth = std::stoi(MemberText(*parent, "depth").empty() ? "0" : MemberText(*parent, "depth")) + 1;
        // parent points into this same array. Its name is read while the new row is built, before
        // the array grows; it must not be used afterwards.
        data_["user_groups"].push_back({{"id", id},
                                        {"name", MemberText(group, "name")},
                                        {"depth", std::to_string(depth)},
                                        {"parent_id", {{"id", parentId}, {"name", MemberText(*parent, "name")}}}});
        Ok(r, {{"UserGroup", {{"id", id}}}});
      }));

  server.Post("/api/v2/users/search", Api([this](const Req& q, Res& r) {
                auto body = BodyJson(q);
                if (!body) return Fail(r, 400, "400", "Invalid JSON body");
                // A case-sensitive substring of the name. An absent or empty text is found in
                // every name and returns all users.
                std::string text = MemberText(*body, "search_text");
                Json rows = Json::array();
                for (const Json& user : data_["users"])
                  if (MemberText(user, "name").find(text) != std::string::npos) rows.push_back(user);
                Ok(r, {{"UserCollection", Collection(rows)}});
              }));
  server.Get("/api/users", Api([this](const Req& q, Res& r) {
               // No group, or group 1, selects everybody. Another id selects its direct members
               // only, without those of subgroups. order_by is not read, so rows keep their stored
               // order.
               std::string group = q.get_param_value("group_id");
               Json rows = Json::array();
               for (const Json& user : data_["users"])
                 if (group.empty() || group == "1" || MemberText(user, "user_group_id", "id") == group)
                   rows.push_back(user);
               Ok(r, {{"UserCollection", Collection(rows)}});
             }));
  server.Get(R"(/api/users/([^/]+))", Api([this](const Req& q, Res& r) {
               Json* user = FindRow(data_["users"], "user_id", q.matches[1]);
               if (!user) return Fail(r, 404, "404", "User not found.");
               Ok(r, {{"User", *user}});
             }));
  server.Post("/api/users", Api([this](const Req& q, Res& r) {
                auto body = BodyJson(q);
                if (!body || !(*body)["User"].is_object()) return Fail(r, 400, "400", "Invalid JSON body");
                const Json& user = (*body)["User"];
                if (FindRow(data_["users"], "user_id", MemberText(user, "user_id")))
                  return Fail(r, 400, "210", "User ID already exists.");
                // Stored just as sent, so later reads return exactly the members the client
                // supplied.
                data_["users"].push_back(user);
                Ok(r);
              }));
  server.Put(R"(/api/users/([^/]+))", Api([this](const Req& q, Res& r) {
               auto body = BodyJson(q);
               if (!body || !(*body)["User"].is_object()) return Fail(r, 400, "400", "Invalid JSON body");
               Json* user = FindRow(data_["users"], "user_id", q.matches[1]);
               if (!user) return Fail(r, 404, "404", "User not found.");
               // Merges top-level members only: {"name": "B"} changes the name and leaves the
               // rest, while a nested object is replaced whole.
               user->update((*body)["User"]);
               Ok(r);
             }));
  server.Delete("/api/users", Api([this](const Req& q, Res& r) {
                  Json& users = data_["users"];
                  // The size before and after tells whether a row matched, since erasing nothing
                  // is no error in itself.
                  auto before = users.size();
                  std::string id = q.get_param_value("id");
                  users.erase(std::remove_if(users.begin(), users.end(),
                                             [&](const Json& user) { return MemberText(user, "user_id") == id; }),
                              users.end());
                  if (users.size() == before) return Fail(r, 404, "404", "User not found.");
                  Ok(r);
                }));

  server.Get("/api/cards", Api([this](const Req& q, Res& r) {
               const Json& cards = data_["cards"];
               size_t offset = q.has_param("offset") ? std::stoul(q.get_param_value("offset")) : 0;
               // Without a limit the page runs to the end. With 5 cards, offset 3 and limit 10
               // give the last two; an offset past the end gives no rows.
               size_t limit = q.has_param("limit") ? std::stoul(q.get_param_value("limit")) : cards.size();
               Json rows = Json::array();
               for (size_t i = offset; i < cards.size() && rows.size() < limit; ++i) rows.push_back(cards[i]);
               // Built by hand because the total must count all cards, not just this page as
               // Collection would.
               Ok(r, {{"CardCollection", {{"total", std::to_string(cards.size())}, {"rows", rows}}}});
             }));
  server.Post("/api/cards", Api([this](const Req& q, Res& r) {
                auto body = BodyJson(q);
                const Json* rows = body ? &(*body)["CardCollection"]["rows"] : nullptr;
                if (!rows || !rows->is_array()) return Fail(r, 400, "400", "Invalid JSON body");
                Json created = Json::array();
                // A copy, so the id can be added without changing the request body. Cards added in
                // earlier turns are searched too, so a card_id repeated within one request is
                // refused.
                for (Json card : *rows) {
                  if (FindRow(data_["cards"], "card_id", MemberText(card, "card_id")))
                    return Fail(r, 400, "300", "Card ID already exists.");
                  // Replaces an id the client may have sent; the reply pairs the new id with its
                  // card_id.
                  card["id"] = std::to_string(nextId_++);
                  data_["cards"].push_back(card);
                  created.push_back({{"id", card["id"]}, {"card_id", card["card_id"]}});
                }
                Ok(r, {{"CardCollection", {{"rows", created}}}});
              }));
  server.Get("/api/cards/wiegand_formats", Api([this](const Req&, Res& r) {
               Ok(r, {{"WiegandFormatCollection", Collection(data_["wiegand_formats"])}});
             }));

  server.Get("/api/devices", Api([this](const Req&, Res& r) {
               Ok(r, {{"DeviceCollection", Collection(data_["devices"])}});
             }));
  server.Get(R"(/api/devices/([^/]+)/config)", Api([this](const Req& q, Res& r) {
               Json* device = FindRow(data_["devices"], "id", q.matches[1]);
               if (!device) return Fail(r, 404, "404", "Device not found.");
               // The stored device row doubles as its configuration, so changes made through the
               // PUT below show up here.
               Ok(r, {{"Device", *device}});
             }));
  server.Put(R"(/api/devices/([^/]+))", Api([this](const Req& q, Res& r) {
               auto body = BodyJson(q);
               if (!body || !(*body)["Device"].is_object()) return Fail(r, 400, "400", "Invalid JSON body");
               Json* device = FindRow(data_["devices"], "id", q.matches[1]);
               if (!device) return Fail(r, 404, "404", "Device not found.");
               // The same top-level merge as for users.
               device->update((*body)["Device"]);
               Ok(r);
             }));

  server.Post("/api/v2/doors/search", Api([this](const Req&, Res& r) {
                Ok(r, {{"DoorCollection", Collection(data_["doors"])}});
              }));
  server.Post("/api/doors/open", Api([this](const Req& q, Res& r) {
                auto body = BodyJson(q);
                const Json* rows = body ? &(*body)["DoorCollection"]["rows"] : nullptr;
                if (!rows || !rows->is_array()) return Fail(r, 400, "400", "Invalid JSON body");
                // The id must be a JSON number: 3 is accepted and "3" refused, although the stored
                // id may be either, as Text makes them equal. One bad door refuses the whole call.
                for (const Json& door : *rows)
                  if (!door["id"].is_number() || !FindRow(data_["doors"], "id", Text(door["id"])))
                    return Fail(r, 400, "400", "Door not found.");
                // No door state changes; a test sees the opening in the request log.
                Ok(r);
              }));

  server.Get("/api/event_types", Api([this](const Req&, Res& r) {
               Ok(r, {{"EventTypeCollection", Collection(data_["event_types"])}});
             }));
  server.Post("/api/events/search", Api([this](const Req& q, Res& r) {
                auto body = BodyJson(q);
                if (!body || !(*body)["Query"].is_object()) return Fail(r, 400, "400", "Invalid JSON body");
                // Unlike the other lists, this reply carries no total.
                Ok(r, {{"EventCollection", {{"rows", SearchEvents((*body)["Query"])}}}});
              }));
  // Start and stop only acknowledge; beyond the log entry, they change nothing here.
  server.Post("/api/events/start", Api([](const Req&, Res& r) { Ok(r); }));
  server.Post("/api/events/stop", Api([](const Req&, Res& r) { Ok(r); }));

  // Not wrapped by Api, so it works without a session and under a fault; it locks because Record
  // requires it.
  auto tna = [this](const Req& q, Res& r) {
    std::lock_guard lock(mutex_);
    Record(q);
    // An empty or malformed body is echoed as null instead of being refused.
    Json body = BodyJson(q).value_or(Json());
    // The echoed path has no query string; the logged target does.
    Ok(r, {{"method", q.method}, {"path", q.path}, {"body", body}});
  };
  const char* tnaPath = R"(/tna/.*)";
  server.Get(tnaPath, tna);
  server.Post(tnaPath, tna);
  server.Put(tnaPath, tna);
  server.Patch(tnaPath, tna);
  server.Delete(tnaPath, tna);

  // ---- control ----
  server.Get("/__sim/requests", [this](const Req&, Res& r) {
    // Control calls lock but do not call Record, so inspecting the log does not add to it.
    std::lock_guard lock(mutex_);
    r.set_content(requests_.dump(), kJson);
  });
  server.Delete("/__sim/requests", [this](const Req&, Res& r) {
    std::lock_guard lock(mutex_);
    // An empty array rather than null, so the next read gives [].
    requests_ = Json::array();
    r.status = 204;
  });
  server.Post("/__sim/fault", [this](const Req& q, Res& r) {
    // Checked against this list so that a misspelt mode is refused with 400 instead of silently
    // doing nothing.
    static const std::set<std::string> modes = {"refuse_login", "no_session_header", "unauthorized",
                                                "server_error", "not_json",          "none"};
    auto body = BodyJson(q);
    std::string mode = body ? MemberText(*body, "mode") : "";
    if (!modes.count(mode)) return Reply(r, 400, {{"error", "unknown fault mode: " + mode}});
    std::lock_guard lock(mutex_);
    // "none" is stored as "", the state in which no check matches. A fault stays on until the next
    // call changes it.
    fault_ = mode == "none" ? "" : mode;
    Reply(r, 200, {{"mode", mode}});
  });
  server.Get(R"(/__sim/data/(\w+))", [this](const Req& q, Res& r) {
    std::lock_guard lock(mutex_);
    // Tested first because operator[] would otherwise create the unknown collection as null.
    if (!data_.contains(q.matches[1].str())) return Reply(r, 404, {{"error", "no such collection"}});
    r.set_content(data_[q.matches[1].str()].dump(), kJson);
  });
  server.Put(R"(/__sim/data/(\w+))", [this](const Req& q, Res& r) {
    auto body = BodyJson(q);
    std::lock_guard lock(mutex_);
    if (!data_.contains(q.matches[1].str())) return Reply(r, 404, {{"error", "no such collection"}});
    if (!body || !body->is_array()) return Reply(r, 400, {{"error", "a JSON array is expected"}});
    // Replaces the whole collection. Only the array itself is checked, not the shape of its rows.
    data_[q.matches[1].str()] = *body;
    r.status = 204;
  });
  server.Post("/__sim/push_event", [this](const Req& q, Res& r) {
    std::string text = q.body;
    // Without raw the body must parse and is written out again in compact form; with raw it goes
    // out untouched, so a test can send broken JSON to its client.
    if (!q.has_param("raw")) {
      auto body = BodyJson(q);
      if (!body) return Reply(r, 400, {{"error", "a JSON event is expected"}});
      text = body->dump();
    }
    // mutex_ is not held here: IsSession and RecordSocketText take it for the WebSocket side, and
    // holding it while waiting for that side could deadlock. With no socket set, the count is 0.
    Reply(r, 200, {{"delivered", socket_ ? socket_->Push(text) : 0}});
  });
  server.Post("/__sim/ws_drop", [this](const Req&, Res& r) {
    Reply(r, 200, {{"dropped", socket_ ? socket_->DropAll() : 0}});
  });
}

}  // namespace biostar_sim

/*
 * Carries out BioStar 2 operations over HTTP with JSON bodies and replies. An operation usually
 * goes through Api, which puts the base URL in front, and Call, which adds the session header,
 * sends the request and parses the reply. ReadEnvelope then copies the server's code and message
 * into the caller's TResponse, whose ok flag must be checked, since a refusal sent with status 400
 * or 401 does not throw by itself. Login comes first, because it stores the base URLs and the
 * session id that later calls use.
 */
#include "biostar/QTA_API.h"

#include <algorithm>
#include <cctype>

#include "biostar/IsoDateTime.h"
#include "common/Json.h"

namespace qta {

using namespace bsjson;

namespace {

const char* const kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const char* const kAcceptCharset = "utf-8, *;q=0.8";

// A text as a JSON string, escaped.
std::string Str(const std::string& text) { return Json(text).dump(); }

// A caller's value placed in a URL path or query: it must not change what the URL names.
std::string Segment(const std::string& text) { return http::UrlEncode(text); }

// toupper is undefined for negative values, so the characters pass through as unsigned char.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// An empty text is blank too, since all_of holds for an empty range.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The elements of the array at `path`; none when it is missing.
const Json& Rows(const Json& reply, std::string_view path) {
  // Static, so the reference handed back stays valid after the return. The other result points
  // into `reply`, which must outlive its use.
  static const Json none = Json::array();
  const Json* rows = Find(reply, path);
  return rows && rows->is_array() ? *rows : none;
}

// Loads one record per row and appends them all, or none when a row fails.
template <typename Record, typename List, typename Loader>
void AppendLoaded(List& list, const Json& rows, Loader load) {
  // Filled apart from the caller's list: if `load` throws on the third row, the first two are
  // dropped with this local list and `list` is unchanged.
  List loaded;
  for (const Json& row : rows) {
    Record record;
    load(record, row);
    loaded.push_back(std::move(record));
  }
  list.insert(list.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
}

// For records whose Load takes the row alone; the other overload accepts a loader that passes
// more.
template <typename Record, typename List>
void AppendLoaded(List& list, const Json& rows) {
  AppendLoaded<Record>(list, rows, [](Record& record, const Json& row) { record.Load(row); });
}

TDateTime At(int year, int month, int day, int hour, int minute) {
  DateTimeParts parts;
  parts.year = year;
  parts.month = month;
  parts.day = day;
  parts.hour = hour;
  parts.minute = minute;
  return EncodeDateTime(parts);
}

// Years outside the server's range are replaced by the bound.
TDateTime ClampByYear(TDateTime value, TDateTime low, std::optional<TDateTime> high) {
  // Only the year decides: with both bounds, 1999 becomes `low`, 2031 becomes `high`, and a date
  // within 2001 to 2030 stays as it is. Without `high` there is no upper limit.
  int year = DecodeDateTime(value).year;
  if (year < 2001) return low;
  if (high && year > 2030) return *high;
  return value;
}

// Writes the clock fields as they stand with a "Z" behind them; a local 10:00 goes out as
// T10:00:00.000Z, not shifted to UTC.
std::string IsoZ(TDateTime value) { return iso::FormatZ(iso::FromDateTime(value)); }

// Sets just the members that the row has, so the others keep what the card held before. A present
// member of the wrong kind throws, and the fields set up to then stay changed.
void FillCard(TCard& card, const Json& row) {
  if (auto v = OptText(row, "card_id")) card.SetCardId(*v);
  if (auto v = OptText(row, "id")) card.SetId(*v);
  if (auto v = OptText(row, "display_card_id")) card.SetDisplayCardId(*v);
  if (auto v = OptInteger(row, "status")) card.SetStatus(*v);
  if (const Json* v = Find(row, "is_blocked")) card.SetIsBlocked(AsBoolean(*v));
  if (const Json* v = Find(row, "is_assigned")) card.SetIsAssigned(AsBoolean(*v));
  if (const Json* v = Find(row, "mobile_card")) card.SetMobileCard(AsBoolean(*v));
  if (auto v = OptText(row, "user_id.user_id")) card.SetUserId(*v);
  if (auto v = OptText(row, "user_id.name")) card.SetUserName(*v);
}

// The caller's list of event type ids goes into the body as it stands, so it must be a JSON list.
const std::string& CheckedEventTypes(const std::string& t_evttyp) {
  // The brackets are part of the check: "1,2" becomes [1,2] and passes, while "1],[2" closes the
  // list early and is refused. An empty text passes as an empty list.
  if (!Json::accept("[" + t_evttyp + "]")) throw BioStarError("Invalid event type list: " + t_evttyp);
  return t_evttyp;
}

// Two conditions joined by a comma, with none before or after, so callers must put their own
// separator around them. The device goes in as a list of one string.
std::string DeviceAndTypeConditions(const std::string& t_device, const std::string& t_evttyp) {
  return "{\"column\": \"device_id\",\"operator\":0,\"values\":[" + Str(t_device) +
         "]},{\"column\":\"event_type_id\",\"operator\":2,\"values\":[" + CheckedEventTypes(t_evttyp) + "]}";
}

}  // namespace

// Makes the channel at once, so the destructor has one to close even if it was never opened.
TDM_QTAAPI::TDM_QTAAPI() { CrearWebSocketClient(); }

// Ends the reader thread before any member is destroyed, so no handler is still running while they
// go.
TDM_QTAAPI::~TDM_QTAAPI() { ipeWSC->Close(); }

// Replacing an existing channel destroys it, and its destructor closes the connection first.
void TDM_QTAAPI::CrearWebSocketClient() { ipeWSC = std::make_unique<EventChannel>(); }

// ---- requests and the envelope ----

TDM_QTAAPI::Reply TDM_QTAAPI::Call(const std::string& method, const std::string& fullUrl,
                                   const std::optional<std::string>& body, Session session, http::Response* raw) {
  http::Request request;
  request.method = method;
  request.url = fullUrl;
  request.headers = {{"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}};
  // At most one session header is added; with Session::None, as at login, there is none.
  if (session == Session::Api) request.headers.emplace_back("bs-session-id", bs_session_id_);
  if (session == Session::TimeAndAttendance) request.headers.emplace_back("bs-ta-session-id", bs_ta_session_id_);
  // No body and an empty body differ: an empty one still gets the Content-Type header and is
  // handed on as a body.
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *body;
  }
  request.connectTimeoutMs = static_cast<long>(timeout.count());
  request.timeoutMs = static_cast<long>(timeout.count());
  request.caFile = caFile;

  http::Response response = RESTClient.Perform(request);
  // 400 and 401 carry the server's own envelope; other error statuses have nothing to read.
  if (response.status >= 400 && response.status != 400 && response.status != 401)
    throw BioStarError("HTTPProtocolError:" + std::to_string(response.status));

  Reply reply;
  reply.text = response.body;
  try {
    // The depth is checked on the plain text, before a tree is built from it. The error is not a
    // parse_error, so it passes the catch below unchanged.
    if (!json::NestsWithin(response.body)) throw BioStarError("The reply of " + fullUrl + " is " + json::TooDeepText());
    reply.json = Json::parse(response.body);
  } catch (const Json::parse_error&) {
    throw BioStarError("The reply of " + fullUrl + " is not JSON (HTTP " + std::to_string(response.status) + ")");
  }
  // The callers look members up by name, so an array or a bare value is refused here, once for all
  // of them.
  if (!reply.json.is_object())
    throw BioStarError("The reply of " + fullUrl + " is not a JSON object (HTTP " + std::to_string(response.status) +
                       ")");
  // Moved out last, because the checks above still read the status and body. When Call throws,
  // `raw` is left as it was.
  if (raw) *raw = std::move(response);
  return reply;
}

TDM_QTAAPI::Reply TDM_QTAAPI::Api(const std::string& method, const std::string& path,
                                  const std::optional<std::string>& body) {
  // Nothing is put between the two parts: the base URL ends in a slash and `path` starts without
  // one.
  return Call(method, url_ + path, body);
}

void TDM_QTAAPI::ReadEnvelope(TResponse& response, const Json& reply) {
  // Cleared first, so a reply without a "Response" member, or without a code in it, counts as
  // failed.
  response.ok = false;
  response.ta_ok = false;
  for (const auto& [name, value] : reply.items()) {
    if (name != "Response") continue;
    for (const auto& [member, memberValue] : value.items()) {
      if (member == "code") {
        response.code = AsText(memberValue);
        // AsText makes the code 0 and the code "0" equal; any other code leaves ok false.
        response.ok = response.code == "0";
      } else if (member == "message") {
        response.message = AsText(memberValue);
      }
    }
    break;
  }
}

// ---- login and raw calls ----

Json TDM_QTAAPI::Login(TResponse& response, bool isHTTPS, const std::string& t_ip, const std::string& t_port,
                       const std::string& t_login_id, const std::string& t_password, const std::string& t_ta_port) {
  // Both base URLs share scheme and host but have their own port and path. Their closing slashes
  // are needed, as later paths are appended directly.
  std::string scheme = isHTTPS ? "https" : "http";
  return Login(response, scheme + "://" + t_ip + ":" + t_port + "/api/", t_login_id, t_password,
               scheme + "://" + t_ip + ":" + t_ta_port + "/tna/");
}

Json TDM_QTAAPI::Login(TResponse& response, const std::string& t_url, const std::string& t_login_id,
                       const std::string& t_password, const std::string& t_url_ta) {
  // Stored before the request, so that Login(response) can log in with them, now or again later.
  url_ = t_url;
  login_id_ = t_login_id;
  password_ = t_password;
  url_ta_ = t_url_ta;
  Json reply = Login(response);
  // The caller's response is already filled in at this point, so the server's code and message can
  // still be read after the exception.
  if (!response.ok) throw BioStarError("Invalid Login");
  return reply;
}

Json TDM_QTAAPI::Login(TResponse& response) {
  // Both values are escaped by Str, so a quote or backslash in a password cannot break the body.
  std::string body = "{\"User\": {\"login_id\": " + Str(login_id_) + ",\"password\": " + Str(password_) + "}}";
  http::Response raw;
  Reply reply = Call("POST", url_ + "login", body, Session::None, &raw);
  // The session id arrives in a response header, not in the JSON, which is why the raw response is
  // asked for. A reply without the header empties the stored id, so an earlier session is not used
  // any further.
  bs_session_id_ = raw.Header("bs-session-id").value_or("");
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::Logout(TResponse& response) {
  // An empty body still says Content-Length: 0, which servers expect of a POST.
  Reply reply = Api("POST", "logout", "");
  ReadEnvelope(response, reply.json);
  // The id is forgotten even when the server reports a failure, but kept when the request itself
  // throws.
  bs_session_id_.clear();
  return reply.json;
}

// Takes a complete URL, not a path below the base. The envelope is not examined, so the caller has
// to look for the server's code in the text.
std::string TDM_QTAAPI::Get(const std::string& _url) { return json::Compact(Call("GET", _url, {}).json); }

// Like Get, with the body sent exactly as given.
std::string TDM_QTAAPI::Post(const std::string& _url, const std::string& _body) {
  return json::Compact(Call("POST", _url, _body).json);
}

std::string TDM_QTAAPI::taCall(const std::string& _suburl, const std::string& _body, const std::string& _method,
                               bool _formated) {
  // The comparison is exact, so "get" is refused before anything is sent.
  static const std::vector<std::string> methods = {"POST", "PUT", "GET", "DELETE", "PATCH"};
  if (std::find(methods.begin(), methods.end(), _method) == methods.end())
    throw BioStarError("Invalid method: " + _method);
  // An empty text here means no body at all, unlike in Logout, where an empty body is sent.
  std::optional<std::string> body;
  if (!_body.empty()) body = _body;
  return json::Format(Call(_method, url_ta_ + _suburl, body, Session::TimeAndAttendance).json, _formated);
}

// Replaces one character by one space, so the length stays the same: "A.B/C" becomes "A B C".
std::string TDM_QTAAPI::FieldName_AllowedCharacters(const std::string& srcStr) {
  std::string out = srcStr;
  for (char& c : out)
    if (std::string_view(".'\"|\\/*?:\t").find(c) != std::string_view::npos) c = ' ';
  return out;
}

// Drops everything but digits and plus signs: "+1 (2) 3-4" becomes "+1234".
std::string TDM_QTAAPI::FieldPhone_AllowedCharacters(const std::string& srcStr) {
  std::string out;
  for (char c : srcStr)
    if ((c >= '0' && c <= '9') || c == '+') out += c;
  return out;
}

// ---- custom fields and user groups ----

namespace {

// Calls `onRow` for the rows in order until it returns true or the rows run out.
template <typename OnRow>
void WalkCustomFields(const Json& reply, OnRow onRow) {
  // A missing total throws. A total of zero ends the walk before the rows are looked up, so they
  // may be absent then.
  if (Integer(reply, "CustomFieldCollection.total") <= 0) return;
  const Json* rows = Find(reply, "CustomFieldCollection.rows");
  // With a positive total the rows must be there; treating them as empty would report a field as
  // not assigned.
  if (!rows || !rows->is_array()) throw BioStarError("JSON member \"CustomFieldCollection.rows\" not found");
  for (const Json& row : *rows)
    if (onRow(row)) return;
}

}  // namespace

bool TDM_QTAAPI::assignedCustomUserField(const std::string& _cuf_name, std::string& _cuf_id) {
  try {
    bool found = false;
    WalkCustomFields(Api("GET", "setting/custom_fields").json, [&](const Json& row) {
      // Upper on both sides makes the match ignore letter case, and false asks for the next row.
      if (Upper(Text(row, "name")) != Upper(_cuf_name)) return false;
      _cuf_id = Text(row, "id");
      found = true;
      // Stops at the first match, so with duplicate names the first id counts. Without a match
      // `_cuf_id` keeps its old value.
      return true;
    });
    return found;
  } catch (const std::exception& e) {
    throw BioStarError(std::string("ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> ") + e.what());
  }
}

std::string TDM_QTAAPI::getCustomUserFields_name_csv() {
  try {
    std::string csv;
    bool first = true;
    WalkCustomFields(Api("GET", "setting/custom_fields").json, [&](const Json& row) {
      // A flag and not a test for an empty csv, because the first name may itself be empty and
      // still needs its separator.
      if (!first) csv += ";";
      csv += Text(row, "name");
      first = false;
      // Never stops early, so all names are collected: "A" and "B" give "A;B".
      return false;
    });
    return csv;
  } catch (const std::exception& e) {
    throw BioStarError(std::string("ERROR getCUF: Biostar2 - /api/setting/custom_fields -> ") + e.what());
  }
}

Json TDM_QTAAPI::QTA_getUserGroups(TResponse& response, T2UserGroups& userGroups) {
  Reply reply = Api("GET", "user_groups");
  // Loaded without looking at ok: a refusal that carries no rows appends nothing. A row that fails
  // to load throws before the response is filled in.
  AppendLoaded<T2UserGroup>(userGroups.userGroup, Rows(reply.json, "UserGroupCollection.rows"));
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getUserGroups(TResponse& response, TUserGroups& userGroups) {
  // The search wants a JSON body even without criteria, hence the empty object.
  Reply reply = Api("POST", "v2/user_groups/search", "{}");
  AppendLoaded<TIdName>(userGroups.userGroup, Rows(reply.json, "UserGroupCollection.rows"));
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::addUserGroups(TResponse& response, const std::string& t_name, const std::string& t_parent_id) {
  // The parent id is written as a number, so "12" gives {"id":12}. A text that is no integer
  // throws before anything is sent.
  std::string body =
      "{\"UserGroup\": {\"parent_id\":{\"id\":" + BareNumber(t_parent_id).dump() + "},\"name\":" + Str(t_name) + "}}";
  Reply reply = Api("POST", "user_groups", body);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

// ---- users ----

namespace {

// Adds to whatever the caller's list already holds; nothing is cleared first.
void AppendUsers(TUsers& usrs, const Json& reply) {
  AppendLoaded<TUser>(usrs.user, Rows(reply, "UserCollection.rows"),
                      [](TUser& user, const Json& row) { user.Load(row, false); });
}

}  // namespace

Json TDM_QTAAPI::getUsers(TResponse& response, const std::string& search_text) {
  std::string body =
      "{\"limit\": 0,\"search_text\": " + Str(search_text) + ",\"user_group_id\": \"1\",\"order_by\": \"name:false\"}";
  Reply reply = Api("POST", "v2/users/search", body);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getUsersList(TResponse& response, TUsers& usrs, const std::string& search_text) {
  Json reply = getUsers(response, search_text);
  // On a refusal the result is an empty object and `usrs` is untouched; the reason is in the
  // response.
  if (!response.ok) return Json::object();
  AppendUsers(usrs, reply);
  return reply;
}

Json TDM_QTAAPI::getUsers(TResponse& response, int group_id, const std::string& order_by) {
  std::string path = "users?limit=0&group_id=" + std::to_string(group_id);
  // Left out when empty, so the server's own order applies; otherwise encoded, since it may hold
  // characters that have a meaning in a query.
  if (!order_by.empty()) path += "&order_by=" + Segment(order_by);
  Reply reply = Api("GET", path);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getUsersList(TResponse& response, TUsers& usrs, int group_id, const std::string& order_by) {
  try {
    Json reply = getUsers(response, group_id, order_by);
    if (!response.ok) return Json::object();
    // A missing total counts as 0, so users are appended only if the server reports a positive
    // total. The overload that searches by text has no such condition.
    if (OptInteger(reply, "UserCollection.total").value_or(0) > 0) AppendUsers(usrs, reply);
    return reply;
  } catch (const std::exception& e) {
    throw BioStarError(std::string("1") + e.what());
  }
}

Json TDM_QTAAPI::getUsersParams(TResponse& response, const std::string& parameters) {
  // The parameters are joined on unencoded, because they already contain the & and = of a query;
  // encoding the single values is up to the caller.
  Reply reply = Api("GET", "users?" + parameters);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getUsersParamsList(TResponse& response, TUsers& usrs, const std::string& parameters) {
  // Declared outside the try so that the error text below can quote the reply. It is still empty
  // when the request itself failed.
  std::string replyText;
  try {
    Reply reply = Api("GET", "users?" + parameters);
    replyText = reply.text;
    ReadEnvelope(response, reply.json);
    if (!response.ok) return Json::object();
    AppendUsers(usrs, reply.json);
    return reply.json;
  } catch (const std::exception& e) {
    throw BioStarError(url_ + "users?" + parameters + "\r\n" + replyText + "\r\n" + e.what());
  }
}

Json TDM_QTAAPI::getUser(TResponse& response, TUser& usr, const std::string& t_user_id) {
  Reply reply = Api("GET", "users/" + Segment(t_user_id));
  // A reply without "User" leaves `usr` as it was, so the caller must check response.ok before
  // using it.
  if (const Json* user = Find(reply.json, "User")) usr.Load(*user, true);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

std::string TDM_QTAAPI::getUser(const std::string& t_user_id) {
  Reply reply = Api("GET", "users/" + Segment(t_user_id));
  const Json* user = Find(reply.json, "User");
  // This overload has no TResponse to report through, so a refusal becomes an exception that
  // carries the reply's text.
  if (!user) throw BioStarError("ERROR: JSON->" + reply.text);
  return json::Compact(*user);
}

Json TDM_QTAAPI::addUser(TResponse& response, const TUser& usr, bool _endpoint) {
  std::string name = usr.Name();
  // Only dots are replaced here; putUser replaces a longer list of characters.
  std::replace(name.begin(), name.end(), '.', ' ');
  Json user = Json::object();
  user["user_id"] = usr.UserId();
  user["name"] = name;
  // A blank address is left out of the body and not sent as an empty text.
  if (!IsBlank(usr.Email())) user["email"] = usr.Email();
  user["phone"] = usr.PhoneNumber();
  // The inner braces form a name and value pair, the outer ones the object {"id":…}. A single pair
  // of braces would make the array ["id",…] instead.
  user["user_group_id"] = {{"id", BareNumber(usr.UserGroup.Id())}};
  user["disabled"] = usr.Disabled();
  // A start before 2001 becomes 2001-01-01 00:00. No upper bound is given here, whereas putUser
  // also limits the year to 2030.
  user["start_datetime"] = IsoZ(ClampByYear(usr.StartDatetime(), At(2001, 1, 1, 0, 0), std::nullopt));
  // The lower bound for the expiry is the end of that day, 23:59, so it still lies after the
  // lowest start.
  user["expiry_datetime"] = IsoZ(ClampByYear(usr.ExpiryDatetime(), At(2001, 1, 1, 23, 59), std::nullopt));
  user["user_title"] = usr.UserTitle();
  user["department"] = usr.Department();
  // A user without cards is sent without the member, not with an empty list.
  if (!usr.Cards.empty()) {
    Json cards = Json::array();
    // Cards are named by the "id" the server gave them, not by the "card_id" that the card itself
    // carries.
    for (const TCard& card : usr.Cards) cards.push_back({{"id", card.Id()}});
    user["cards"] = std::move(cards);
  }
  std::string body = json::Compact(Json{{"User", user}});
  Reply reply = Api("POST", "users", body);
  ReadEnvelope(response, reply.json);
  // Recorded after the call, so it stays unset when the call throws.
  if (_endpoint) response.endpoint = "POST " + url_ + "users\r\n" + body;
  return reply.json;
}

Json TDM_QTAAPI::delUser(TResponse& response, const std::string& user_id) {
  // The user is named in the query here, not in the path as getUser and putUser do.
  Reply reply = Api("DELETE", "users?id=" + Segment(user_id));
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::putUser(TResponse& response, const TUser& usr, const UserFields& fields) {
  // Only the fields whose flag is set go into the body; the rest are not mentioned in the request.
  Json user = Json::object();
  if (fields.name) user["name"] = FieldName_AllowedCharacters(usr.Name());
  // Name and phone are cleaned here, so the stored text may differ from what `usr` holds.
  if (fields.email) user["email"] = usr.Email();
  if (fields.phone) user["phone"] = FieldPhone_AllowedCharacters(usr.PhoneNumber());
  if (fields.user_group) user["user_group_id"] = {{"id", BareNumber(usr.UserGroup.Id())}};
  if (fields.disabled) user["disabled"] = usr.Disabled();
  // Limited on both sides: a start in 2045 is sent as 2030-12-31 00:00, and the expiry below as
  // 23:59 of the same day.
  if (fields.start_datetime)
    user["start_datetime"] = IsoZ(ClampByYear(usr.StartDatetime(), At(2001, 1, 1, 0, 0), At(2030, 12, 31, 0, 0)));
  if (fields.expiry_datetime)
    user["expiry_datetime"] = IsoZ(ClampByYear(usr.ExpiryDatetime(), At(2001, 1, 1, 23, 59), At(2030, 12, 31, 23, 59)));
  if (fields.user_title) user["user_title"] = usr.UserTitle();
  if (fields.department) user["department"] = usr.Department();
  std::string body = json::Compact(Json{{"User", user}});
  try {
    Reply reply = Api("PUT", "users/" + Segment(usr.UserId()), body);
    ReadEnvelope(response, reply.json);
    return reply.json;
  } catch (const std::exception& e) {
    // Adds the body that was sent, so the message shows which values were involved.
    throw BioStarError(std::string(e.what()) + "[" + body + "]");
  }
}

Json TDM_QTAAPI::putUser(TResponse& response, const std::string& t_user_id, const std::string& field,
                         const std::string& value) {
  // The value is sent as a JSON string whatever it holds: "true" goes out with quotes, not as a
  // boolean.
  return putUser(response, t_user_id, json::Compact(Json{{"User", {{field, value}}}}));
}

Json TDM_QTAAPI::putUser(TResponse& response, const std::string& t_user_id, const std::string& body) {
  // The body is sent as given, so it must already have the form {"User":{…}}.
  Reply reply = Api("PUT", "users/" + Segment(t_user_id), body);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

// ---- cards ----

Json TDM_QTAAPI::getCards(TResponse& response, int& total, int offset, int limit) {
  Reply reply = Api("GET", "cards?offset=" + std::to_string(offset) + "&limit=" + std::to_string(limit));
  // Falls back to 0 when the reply has no total, as a refusal may not, so the caller's old count
  // is not kept.
  total = OptInteger(reply.json, "CardCollection.total").value_or(0);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getCard(TResponse& response, TCard& card, const std::string& card_id) {
  constexpr int kPage = 200;
  // Reads page after page until the card turns up. With a total of 450 the offsets are 0, 200 and
  // 400; then 400 + 200 reaches the total and the walk ends.
  for (int offset = 0;; offset += kPage) {
    int total = 0;
    Json reply = getCards(response, total, offset, kPage);
    if (!response.ok) return Json::object();
    // The rows lie inside this round's reply, so a match has to be copied out before the round
    // ends, as the return below does.
    const Json& rows = Rows(reply, "CardCollection.rows");
    for (const Json& row : rows) {
      // Compared as text, so a number and a string match alike. A row without card_id equals
      // nothing and is passed over.
      if (OptText(row, "card_id") == card_id) {
        FillCard(card, row);
        response.ok = true;
        return row;
      }
    }
    // An empty page ends the walk too, whatever total the server claims.
    if (rows.empty() || offset + kPage >= total) break;
  }
  // The last page was answered with success, so not finding the card has to be marked here. The
  // result is then null, while a refused page gives an empty object.
  response.ok = false;
  return Json();
}

namespace {

// A collection of exactly one card, whose number serves as the displayed one too. The ids are
// written as strings, unlike the group ids that go through BareNumber.
std::string CardBody(const std::string& card_type_id, const std::string& card_type, const std::string& card_id,
                     const std::string& wiegand_format_id) {
  return "{\"CardCollection\": {\"rows\": [{\"card_type\": {\"id\":" + Str(card_type_id) +
         ",\"type\":" + Str(card_type) + "},\"card_id\":" + Str(card_id) + ",\"display_card_id\": " + Str(card_id) +
         ",\"idDel\":false,\"wiegand_format_id\": {\"id\":" + Str(wiegand_format_id) + "}}]}}";
}

}  // namespace

Json TDM_QTAAPI::postCard(TResponse& response, const std::string& card_type_id, const std::string& card_type,
                          const std::string& card_id, const std::string& wiegand_format_id) {
  Reply reply = Api("POST", "cards", CardBody(card_type_id, card_type, card_id, wiegand_format_id));
  ReadEnvelope(response, reply.json);
  return reply.json;
}

std::string TDM_QTAAPI::postCard(TResponse& response, const std::string& card_type_id, const std::string& card_type,
                                 const std::string& card_id, const std::string& wiegand_format_id,
                                 std::string& new_id) {
  // Unlike the overload above, failures do not leave as exceptions: the catch turns them into ok =
  // false with the message, and an empty text is returned.
  try {
    Reply reply = Api("POST", "cards", CardBody(card_type_id, card_type, card_id, wiegand_format_id));
    ReadEnvelope(response, reply.json);
    // `new_id` changes only on success, so the caller must check ok before using it.
    if (response.ok) {
      const Json& rows = Rows(reply.json, "CardCollection.rows");
      // front() on an empty array is undefined, so a success without rows is made an error first.
      if (rows.empty()) throw BioStarError("JSON member \"CardCollection.rows\" not found");
      new_id = Text(rows.front(), "id");
    }
    return reply.text;
  } catch (const std::exception& e) {
    response.ok = false;
    response.message = e.what();
    return {};
  }
}

// ---- events ----

Json TDM_QTAAPI::getEvents(TResponse& response, std::vector<TMarcatge>& marcatges,
                           const std::string& t_datetime_ultim_llegit, const std::string& t_device,
                           const std::string& t_evttyp, int t_limit) {
  std::string body = "{\"Query\":{\"limit\":" + std::to_string(t_limit) + ",\"conditions\":[";
  // The condition ends in a comma because the device and type conditions follow it in any case.
  // Without a start time it is left out altogether.
  if (!t_datetime_ultim_llegit.empty())
    body += "{\"column\": \"datetime\",\"operator\": 5,\"values\": [" + Str(t_datetime_ultim_llegit) + "]},";
  body += DeviceAndTypeConditions(t_device, t_evttyp) +
          "],\"orders\": [{\"column\": \"datetime\",\"descending\": false}]}}";
  Reply reply = Api("POST", "events/search", body);
  ReadEnvelope(response, reply.json);
  // Events are appended only on success, in ascending order of time as requested above, behind
  // those already in the list.
  if (response.ok) AppendLoaded<TMarcatge>(marcatges, Rows(reply.json, "EventCollection.rows"));
  return reply.json;
}

Json TDM_QTAAPI::getEvents(TResponse& response, std::vector<TMarcatge>& marcatges, const std::string& t_dInici,
                           const std::string& t_dFi, const std::string& t_device, const std::string& t_evttyp,
                           bool t_descending) {
  // Both ends of the period go into one condition as a pair of values. The limit is fixed at 3000,
  // so a longer period may have to be asked for in parts.
  std::string body = "{\"Query\":{\"limit\":3000,\"conditions\":[{\"column\":\"datetime\",\"operator\":3,\"values\":[" +
                     Str(t_dInici) + "," + Str(t_dFi) + "]}," + DeviceAndTypeConditions(t_device, t_evttyp) +
                     "],\"orders\":[{\"column\":\"datetime\",\"descending\":" + (t_descending ? "true" : "false") +
                     "}]}}";
  Reply reply = Api("POST", "events/search", body);
  ReadEnvelope(response, reply.json);
  // A row that fails to load throws, and then none of this reply's events are added.
  if (response.ok) AppendLoaded<TMarcatge>(marcatges, Rows(reply.json, "EventCollection.rows"));
  return reply.json;
}

// ---- doors ----

Json TDM_QTAAPI::DoorList(TResponse& response) {
  Reply reply = Api("POST", "v2/doors/search",
                    "{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": \"1\",\"order_by\": \"name:false\"}");
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::DoorList(TResponse& response, std::vector<TIdName>& doors) {
  Json reply = DoorList(response);
  // The envelope is not consulted, but a refusal without a positive total adds no doors.
  if (OptInteger(reply, "DoorCollection.total").value_or(0) > 0)
    AppendLoaded<TIdName>(doors, Rows(reply, "DoorCollection.rows"));
  return reply;
}

Json TDM_QTAAPI::DoorOpen(TResponse& response, int door_id) {
  // The id is an int, so it can be put into the body without escaping.
  Reply reply = Api("POST", "doors/open",
                    "{\"DoorCollection\": {\"total\": 1,\"rows\": [{\"id\":" + std::to_string(door_id) + "}]}}");
  ReadEnvelope(response, reply.json);
  return reply.json;
}

// ---- devices ----

Json TDM_QTAAPI::getDevices(TResponse& response, const std::string& dev_id) {
  // An empty id asks for the list of devices, any other for the configuration of that one device.
  Reply reply = Api("GET", dev_id.empty() ? "devices" : "devices/" + Segment(dev_id) + "/config");
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getDevicesList(TResponse& response, TDevices& devices) {
  Json reply = getDevices(response, "");
  // A refusal gives an empty object and leaves `devices` as it was.
  if (!response.ok) return Json::object();
  if (OptInteger(reply, "DeviceCollection.total").value_or(0) > 0)
    AppendLoaded<TDevice>(devices.device, Rows(reply, "DeviceCollection.rows"));
  return reply;
}

Json TDM_QTAAPI::getDevice(TResponse& response, TDevice& device, const std::string& dev_id) {
  Json reply = getDevices(response, dev_id);
  if (!response.ok) return Json::object();
  // Points into `reply`, which therefore has to live until the loading is done.
  const Json* member = Find(reply, "Device");
  if (!member) throw BioStarError("JSON member \"Device\" not found");
  // Loaded into a fresh record first, so a failure halfway leaves the caller's device unchanged
  // and no old field shows through.
  TDevice loaded;
  loaded.Load(*member);
  device = std::move(loaded);
  return reply;
}

Json TDM_QTAAPI::putDevice(TResponse& response, const std::string& t_device_id, const std::string& body) {
  // The body goes out unchanged, so its form is the caller's responsibility; only the id is
  // encoded.
  Reply reply = Api("PUT", "devices/" + Segment(t_device_id), body);
  ReadEnvelope(response, reply.json);
  return reply.json;
}

// ---- event types and Wiegand formats ----

Json TDM_QTAAPI::getEventTypes(TResponse& response) {
  Reply reply = Api("GET", "event_types");
  ReadEnvelope(response, reply.json);
  return reply.json;
}

Json TDM_QTAAPI::getEventTypesList(TResponse& response, TEventTypes& event_types,
                                   const std::vector<std::string>& filter) {
  Json reply = getEventTypes(response);
  // Returns the refused reply itself, where getDevicesList returns an empty object.
  if (!response.ok) return reply;
  Json wanted = Json::array();
  for (const Json& row : Rows(reply, "EventTypeCollection.rows")) {
    auto name = OptText(row, "name");
    // A name is kept when it contains at least one of the filter texts, in the same letter case.
    // An empty filter list keeps nothing, while an empty text in it matches any name.
    if (name && std::any_of(filter.begin(), filter.end(),
                            [&](const std::string& text) { return name->find(text) != std::string::npos; }))
      wanted.push_back(row);
  }
  // Only the matching rows are loaded; the reply returned below still has them all.
  AppendLoaded<TEventType>(event_types.eventTypes, wanted);
  return reply;
}

Json TDM_QTAAPI::getWiegandFormats(TResponse& response, TWiegandFormats& wiegandFormats) {
  Reply reply = Api("GET", "cards/wiegand_formats");
  // As with the user groups, the rows are loaded before the envelope is read, so the caller should
  // check ok afterwards.
  AppendLoaded<TWiegandFormat>(wiegandFormats.wiegandFormat, Rows(reply.json, "WiegandFormatCollection.rows"));
  ReadEnvelope(response, reply.json);
  return reply.json;
}

}  // namespace qta

/*
 * Plays an HR service in memory: it issues and checks credentials, serves lists in pages and moves
 * employees between attendance states. A client gets a code from Authorize, trades it in Token for
 * an access and refresh pair, and AccessKind later looks up that access token. Attendance finds
 * the employee, checks the request and only then changes states_, which SetState and GetState also
 * reach directly. Public calls that touch members take mutex_ themselves; the private helpers
 * expect it to be held already, and since std::mutex is not recursive, a public call must not call
 * another locking one. Outcomes are returned as Reply values.
 */
#include "FactorialSim.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace factorial_sim {
namespace {

using Clock = std::chrono::steady_clock;

// Bound on requests_; once it is reached, Record drops the oldest entry for each new one.
constexpr size_t MaxLoggedRequests = 10000;
// The page built by Authorize states these 10 minutes in its own text, so change both together.
constexpr auto CodeLifetime = std::chrono::minutes(10);
constexpr int MaxPageLimit = 1000;

Json Error(const std::string& message) { return Json{{"error", message}}; }

// Factorial's form for a refused attendance action: a value at errors.exception.
Reply Refused(const std::string& message) { return {422, Json{{"errors", {{"exception", message}}}}}; }

// A validation failure: errors without "exception".
Reply Invalid(const std::string& member, const std::string& message) {
  // For example, Invalid("employee_id", "must be an integer") gives
  // {"errors":{"employee_id":["must be an integer"]}}. The message sits in an array, unlike the
  // plain string in Refused, so a client can tell the two kinds of 422 apart.
  return {422, Json{{"errors", {{member, Json::array({message})}}}}};
}

// Parses without exceptions: malformed or empty text comes back as a discarded value and ends as
// nullopt, as does valid JSON that is not an object. Callers look up members by name afterwards,
// and nlohmann's operator[] with a key throws on an array or a number.
std::optional<Json> ParseObject(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Accepts 1 to 12 decimal digits and nothing else, so signs, spaces and "1.5" give nullopt. The
// length bound keeps std::stoll from overflowing and leaves Paged room to multiply: a 12-digit
// page times a limit of 1000 stays below 10^15, well inside int64_t.
std::optional<int64_t> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  return std::stoll(text);
}

std::string TodayUtc() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  // gmtime_r fills the caller's struct, whereas gmtime returns a shared static one that another
  // thread could overwrite.
  gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

// Requires four, two and two digits with dashes between them. This fixed, zero-padded width is
// what lets Terminated compare dates as text.
bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Text order equals date order for yyyy-mm-dd, so no date parsing is needed. The last day itself
// counts: with "2031-05-10" stored, the employee is active on "2031-05-09" and terminated from
// "2031-05-10" on. A missing or null member means still employed. The date is compared at each
// call, so a future one takes effect by itself.
bool Terminated(const Json& employee) {
  auto found = employee.find("terminated_on");
  return found != employee.end() && found->is_string() && found->get<std::string>() <= TodayUtc();
}

Json Employee(int64_t id, const Json& fullName, const Json& companyIdentifier, int location) {
  return Json{{"id", id},
              {"full_name", fullName},
              {"company_identifier", companyIdentifier},
              {"location_id", location},
              {"terminated_on", nullptr}};
}

}  // namespace

const char* StateName(AttendanceState state) {
  switch (state) {
    case AttendanceState::ClockedIn: return "clocked_in";
    case AttendanceState::OnBreak: return "on_break";
    // ClockedOut leaves the switch and shares the final return, which also gives the function a
    // result for a value outside the enumerators.
    case AttendanceState::ClockedOut: break;
  }
  return "clocked_out";
}

std::optional<AttendanceState> ParseState(const std::string& name) {
  // Compares against StateName, so the spellings exist in one place. A new state has to be added
  // to this list as well, or its name will not be recognised.
  for (auto state : {AttendanceState::ClockedOut, AttendanceState::ClockedIn, AttendanceState::OnBreak})
    if (name == StateName(state)) return state;
  return std::nullopt;
}

FactorialSim::FactorialSim(Options options, std::vector<Json> employees)
    : options_(std::move(options)), employees_(std::move(employees)) {
  // Configuration 9 is inactive: break_start refuses it, and the list leaves it out when
  // active=true is asked for.
  breakConfigurations_ = {Json{{"id", 1}, {"name", "Coffee break"}, {"active", true}, {"paid", true}},
                          Json{{"id", 7}, {"name", "Lunch"}, {"active", true}, {"paid", false}},
                          Json{{"id", 9}, {"name", "Old shift break"}, {"active", false}, {"paid", false}}};
  // The generated employees work at locations 1 and 2; 3 has nobody yet.
  locations_ = {Json{{"id", 1}, {"name", "Head office"}, {"city", "Barcelona"}, {"main", true}},
                Json{{"id", 2}, {"name", "Warehouse"}, {"city", "Girona"}, {"main", false}},
                Json{{"id", 3}, {"name", "Shop"}, {"city", "Lleida"}, {"main", false}}};
}

// Everything derives from k, so the same count gives the same list. For k = 11 the name takes
// first[0] and last[2], the identifier is "0011" and the location is 1. The lists have 10 and 8
// entries, so name pairs repeat after 40 employees.
std::vector<Json> FactorialSim::GeneratedEmployees(int count) {
  static const char* first[] = {"Ana", "José", "Núria", "Pau", "María", "Jordi", "Lucía", "Òscar", "Marta", "Ramón"};
  static const char* last[] = {"García", "Puig", "Martínez", "Ferrer", "López", "Soler", "Muñoz", "Vidal"};
  std::vector<Json> employees;
  for (int k = 1; k <= count; ++k) {
    Json name = k % 7 == 0 ? Json(nullptr) : Json(std::string(first[(k - 1) % 10]) + " " + last[(k - 1) % 8]);
    char identifier[16];
    std::snprintf(identifier, sizeof identifier, "%04d", k);
    Json company = k % 5 == 0 ? Json(nullptr) : Json(identifier);
    employees.push_back(Employee(k, name, company, k % 2 == 1 ? 1 : 2));
  }
  return employees;
}

std::vector<Json> FactorialSim::LoadEmployees(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) throw std::runtime_error("the file is not JSON");
  // nlohmann's assignment takes its argument by value, so the "data" element is copied before the
  // object that holds it is replaced.
  if (parsed.is_object() && parsed.contains("data")) parsed = parsed["data"];
  if (!parsed.is_array()) throw std::runtime_error("expected an array of employees or an object with \"data\"");
  std::vector<Json> employees;
  // Ids must be unique because FindEmployee stops at the first match; a second employee with the
  // same id would be listed but could never be addressed.
  std::set<int64_t> ids;
  for (const auto& employee : parsed) {
    if (!employee.is_object() || !employee.contains("id") || !employee["id"].is_number_integer())
      throw std::runtime_error("every employee needs an integer \"id\"");
    if (!ids.insert(employee["id"].get<int64_t>()).second)
      throw std::runtime_error("employee id " + std::to_string(employee["id"].get<int64_t>()) + " appears twice");
    // The element is kept as given, with any further members, and the employee list serves it
    // unchanged.
    employees.push_back(employee);
  }
  return employees;
}

std::string FactorialSim::NewSecret(size_t length) {
  static constexpr std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The distribution includes both ends, hence size() - 1. Each draw changes random_, so callers
  // hold mutex_.
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
  std::string out;
  for (size_t i = 0; i < length; ++i) out += chars[pick(random_)];
  return out;
}

// Relies on the integer "id" that LoadEmployees and AddEmployee enforce. The pointer leads into
// employees_, so it is valid only while the lock is held and until AddEmployee's push_back, which
// may move the elements.
Json* FactorialSim::FindEmployee(int64_t id) {
  for (auto& employee : employees_)
    if (employee["id"].get<int64_t>() == id) return &employee;
  return nullptr;
}

// The API key is tried first, so a request carrying both credentials is reported as "api_key". An
// unknown key is not final: the bearer token still gets its chance.
std::optional<std::string> FactorialSim::AccessKind(const std::string& apiKey, const std::string& authorization) {
  std::lock_guard lock(mutex_);
  // An empty key is skipped, so an absent header cannot match an empty entry in apiKeys.
  if (!apiKey.empty() && std::find(options_.apiKeys.begin(), options_.apiKeys.end(), apiKey) != options_.apiKeys.end())
    return "api_key";
  constexpr std::string_view bearer = "Bearer ";
  // The scheme must be spelled exactly "Bearer " with one space; the rest of the header is the
  // token.
  if (!authorization.starts_with(bearer)) return std::nullopt;
  auto token = accessTokens_.find(authorization.substr(bearer.size()));
  if (token != accessTokens_.end() && Clock::now() < token->second.expires) return "oauth2";
  return std::nullopt;
}

Reply FactorialSim::Authorize(const std::string& clientId, const std::string& redirectUri,
                              const std::string& responseType) {
  std::lock_guard lock(mutex_);
  // The markup goes into Reply::html, and the JSON body stays null because html is served in its
  // place. Title and content are inserted unescaped, so they have to be ready markup; here they
  // are fixed text and a code made of letters and digits.
  auto page = [](int status, const std::string& title, const std::string& content) {
    return Reply{status, nullptr,
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
                     title + "</h1>" + content + "</body></html>"};
  };
  if (!options_.oauth || clientId != options_.oauth->id)
    return page(400, "Unknown application", "<p>The client_id is not registered.</p>");
  if (responseType != "code") return page(400, "Unsupported request", "<p>response_type must be code.</p>");
  if (!options_.oauth->redirectUri.empty() && redirectUri != options_.oauth->redirectUri)
    return page(400, "Unsupported request", "<p>The redirect_uri is not the registered one.</p>");
  std::string code = NewSecret(32);
  // The redirect URI of this request is kept with the code, because Token must see the same one
  // again.
  codes_[code] = Code{redirectUri, Clock::now() + CodeLifetime};
  return page(200, "Authorization code",
              "<p>Copy this code into the settings program; it can be used once, within 10 minutes.</p>"
              "<p><code id=\"authorization-code\">" +
                  code + "</code></p>");
}

// Creates and stores a new pair, then builds the reply. The access token remembers its refresh
// token so that a later renewal can find and remove it.
Reply FactorialSim::IssueTokens() {
  const std::string access = NewSecret(43), refresh = NewSecret(43);
  accessTokens_[access] = IssuedToken{Clock::now() + options_.tokenTtl, refresh};
  refreshTokens_.insert(refresh);
  Json reply{
      {"access_token", access},   {"token_type", "Bearer"}, {"expires_in", options_.tokenTtl.count()},
      {"refresh_token", refresh}, {"scope", "read write"},  {"created_at", static_cast<int64_t>(std::time(nullptr))}};
  // Overrides are applied after the pair is stored, so they change what the client is told and not
  // what AccessKind accepts. With {"expires_in":5} the reply says 5 while the token still lives
  // for tokenTtl.
  for (const auto& [name, value] : tokenReplyOverrides_.items()) {
    if (value.is_null()) reply.erase(name);
    else reply[name] = value;
  }
  return {200, reply};
}

Reply FactorialSim::Token(const std::string& body) {
  std::lock_guard lock(mutex_);
  auto request = ParseObject(body);
  if (!request) return {400, Json{{"error", "invalid_request"}, {"error_description", "The body must be JSON."}}};
  // A missing member and one that is not a string both read as empty text, so they fail the
  // comparisons below like a wrong value.
  auto text = [&](const char* name) {
    auto found = request->find(name);
    return found != request->end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  if (!options_.oauth || text("client_id") != options_.oauth->id || text("client_secret") != options_.oauth->secret)
    return {401, Json{{"error", "invalid_client"}, {"error_description", "Client authentication failed."}}};
  const std::string grant = text("grant_type");
  if (grant == "authorization_code") {
    auto code = codes_.find(text("code"));
    if (code == codes_.end() || Clock::now() >= code->second.expires)
      return {400, Json{{"error", "invalid_grant"}, {"error_description", "The authorization code is not valid."}}};
    // A mismatch returns before the erase, so the code stays usable for a request with the right
    // URI.
    if (code->second.redirectUri != text("redirect_uri"))
      return {400, Json{{"error", "invalid_grant"}, {"error_description", "The redirect_uri does not match."}}};
    // Erasing the code before issuing makes it work once; a second exchange gets invalid_grant.
    codes_.erase(code);
    return IssueTokens();
  }
  if (grant == "refresh_token") {
    const std::string refresh = text("refresh_token");
    // std::set::erase returns the number removed, so this one step both checks the refresh token
    // and uses it up. Each renewal therefore needs the token from the latest reply.
    if (!refreshTokens_.erase(refresh))
      return {400, Json{{"error", "invalid_grant"}, {"error_description", "The refresh token is not valid."}}};
    // A renewal retires the pair it replaces.
    std::erase_if(accessTokens_, [&](const auto& entry) { return entry.second.refreshToken == refresh; });
    return IssueTokens();
  }
  return {400, Json{{"error", "unsupported_grant_type"}}};
}

// Reads no members and so takes no lock. It echoes the access kind, which shows the caller how it
// was authenticated.
Reply FactorialSim::Me(const std::string& accessKind) {
  return {200,
          Json{{"data", {{"id", 1}, {"company_id", 1}, {"login_email", "admin@example.com"}, {"access", accessKind}}}}};
}

Reply FactorialSim::Employees(const std::string& limitText, const std::string& pageText) {
  std::lock_guard lock(mutex_);
  return Paged(employees_, limitText, pageText);
}

Reply FactorialSim::Locations(const std::string& limitText, const std::string& pageText) {
  std::lock_guard lock(mutex_);
  return Paged(locations_, limitText, pageText);
}

// One page of a list, as Factorial's resources serve them: "data" and "meta" with has_next_page.
Reply FactorialSim::Paged(const std::vector<Json>& items, const std::string& limitText, const std::string& pageText) {
  // Absent parameters arrive as empty text and take the defaults, 100 items and page 1. Text that
  // is present but not a number gives nullopt and a 400.
  auto limit = limitText.empty() ? std::optional<int64_t>(100) : WholeNumber(limitText);
  auto page = pageText.empty() ? std::optional<int64_t>(1) : WholeNumber(pageText);
  if (!limit || *limit < 1 || *limit > MaxPageLimit)
    return {400, Error("limit must be a whole number from 1 to " + std::to_string(MaxPageLimit))};
  if (!page || *page < 1) return {400, Error("page must be a whole number from 1")};
  const auto total = static_cast<int64_t>(items.size());
  // Pages count from 1. With 250 items, page 3 and limit 100, first is 200, items 200 to 249 are
  // copied and has_next_page is 300 < 250, so false. A page beyond the end skips the loop and
  // returns empty data with status 200.
  const int64_t first = (*page - 1) * *limit;
  Json data = Json::array();
  for (int64_t i = first; i < std::min(total, first + *limit); ++i) data.push_back(items[i]);
  return {200, Json{{"data", data},
                    {"meta",
                     {{"has_next_page", first + *limit < total},
                      {"has_previous_page", *page > 1},
                      {"page", *page},
                      {"limit", *limit},
                      {"total", total}}}}};
}

// Checks run from the request to the state: body, id type, employee, termination, break
// configuration, then the transition. Nothing is stored as the new state until all have passed, so
// a refused action leaves the employee's state as it was.
Reply FactorialSim::Attendance(const std::string& action, const std::string& body) {
  std::lock_guard lock(mutex_);
  auto request = ParseObject(body);
  if (!request) return {400, Error("The body must be a JSON object.")};
  auto id = request->find("employee_id");
  if (id == request->end() || !id->is_number_integer()) return Invalid("employee_id", "must be an integer");
  const int64_t employeeId = id->get<int64_t>();
  const Json* employee = FindEmployee(employeeId);
  if (!employee) return {404, Error("Employee " + std::to_string(employeeId) + " not found.")};
  if (Terminated(*employee)) return Invalid("employee_id", "the employee is terminated");

  // Checked before the state, so a bad configuration is reported as Invalid even when the break
  // itself would be refused. No configuration, or null, is accepted and echoed as null. Other
  // actions ignore the member.
  Json breakId = nullptr;
  if (action == "break_start") {
    auto given = request->find("time_settings_break_configuration_id");
    if (given != request->end() && !given->is_null()) {
      // nlohmann compares numbers across types, so 7.0 would equal 7; the integer test comes first
      // to keep it out.
      bool known = given->is_number_integer() &&
                   std::any_of(breakConfigurations_.begin(), breakConfigurations_.end(),
                               [&](const Json& c) { return c["id"] == *given && c["active"].get<bool>(); });
      if (!known) return Invalid("time_settings_break_configuration_id", "is not an active break configuration");
      breakId = *given;
    }
  }

  using S = AttendanceState;
  // operator[] creates a missing entry with the enum's zero value, ClockedOut, so employees need
  // no setup before their first action.
  S& state = states_[employeeId];
  // Each branch sets either next or refusal. A set next means the action is allowed. Starting from
  // ClockedOut, clock_in, break_start, break_end and clock_out all succeed in that order, while
  // clock_out during the break is refused.
  std::optional<S> next;
  std::string refusal;
  if (action == "clock_in") {
    if (state == S::ClockedOut) next = S::ClockedIn;
    else refusal = state == S::OnBreak ? "The employee is on a break" : "The employee is already clocked in";
  } else if (action == "clock_out") {
    if (state == S::ClockedIn) next = S::ClockedOut;
    else refusal = state == S::OnBreak ? "The employee is on a break" : "The employee is not clocked in";
  } else if (action == "break_start") {
    if (state == S::ClockedIn) next = S::OnBreak;
    else refusal = state == S::OnBreak ? "The employee is already on a break" : "The employee is not clocked in";
  } else if (action == "break_end") {
    if (state == S::OnBreak) next = S::ClockedIn;
    else refusal = "The employee is not on a break";
  } else if (action == "toggle_clock") {
    // Toggling switches between in and out only; a break has to be ended with break_end first.
    if (state == S::OnBreak) refusal = "The employee is on a break";
    else next = state == S::ClockedOut ? S::ClockedIn : S::ClockedOut;
  } else {
    return {404, Error("Unknown attendance action " + action + ".")};
  }
  if (!next) return Refused(refusal);
  state = *next;
  // Echoes a member as sent, whatever its type, or null when absent. clock_time has no influence
  // on the state.
  auto member = [&](const char* name) { return request->contains(name) ? (*request)[name] : Json(nullptr); };
  // The id is taken only here, so refused actions leave no gaps in the numbering. Each accepted
  // action gets its own id, clock_out included.
  return {201, Json{{"id", nextShiftId_++},
                    {"employee_id", employeeId},
                    {"action", action},
                    {"clock_time", member("clock_time")},
                    {"time_settings_break_configuration_id", breakId},
                    {"observations", member("observations")},
                    {"state", StateName(state)}}};
}

Reply FactorialSim::BreakConfigurations(const std::string& active) {
  std::lock_guard lock(mutex_);
  Json data = Json::array();
  for (const auto& configuration : breakConfigurations_) {
    bool isActive = configuration["active"].get<bool>();
    // Empty text keeps everything, "true" keeps the active ones, and any other text, such as
    // "false", keeps the inactive ones.
    if (active.empty() || (active == "true") == isActive) data.push_back(configuration);
  }
  return {200, Json{{"data", data}}};
}

void FactorialSim::Record(const Json& request) {
  std::lock_guard lock(mutex_);
  if (requests_.size() == MaxLoggedRequests) requests_.erase(requests_.begin());
  requests_.push_back(request);
}

Json FactorialSim::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FactorialSim::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_ = Json::array();
}

void FactorialSim::FailNext(int count, InjectedFailure answer, std::string pathPrefix) {
  std::lock_guard lock(mutex_);
  // A count of zero or less is dropped: TakeFailure decrements before it compares with 0, so such
  // an entry would never be used up.
  if (count > 0) failures_.push_back(Failure{count, std::move(answer), std::move(pathPrefix)});
}

std::optional<InjectedFailure> FactorialSim::TakeFailure(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The oldest matching entry wins. After FailNext(2, A) and FailNext(1, B) with the same prefix,
  // three calls get A, A, B. An empty prefix matches every path.
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (!path.starts_with(it->pathPrefix)) continue;
    // Copied before the erase below destroys the entry. The return that follows matters too, as
    // the erase invalidates the iterator.
    InjectedFailure answer = it->answer;
    if (--it->remaining == 0) failures_.erase(it);
    return answer;
  }
  return std::nullopt;
}

// Sets the state directly, without Attendance's transition rules, so a test can start from any
// state.
Reply FactorialSim::SetState(int64_t employeeId, const std::string& body) {
  std::lock_guard lock(mutex_);
  if (!FindEmployee(employeeId)) return {404, Error("Employee " + std::to_string(employeeId) + " not found.")};
  auto request = ParseObject(body);
  // operator[] adds a null member when "state" is absent, which then fails is_string. A missing,
  // non-string or unknown state thus ends in the same 400.
  auto state =
      request && (*request)["state"].is_string() ? ParseState((*request)["state"].get<std::string>()) : std::nullopt;
  if (!state) return {400, Error("state must be clocked_out, clocked_in or on_break")};
  states_[employeeId] = *state;
  return {200, Json{{"employee_id", employeeId}, {"state", StateName(*state)}}};
}

Reply FactorialSim::GetState(int64_t employeeId) {
  std::lock_guard lock(mutex_);
  if (!FindEmployee(employeeId)) return {404, Error("Employee " + std::to_string(employeeId) + " not found.")};
  return {200, Json{{"employee_id", employeeId}, {"state", StateName(states_[employeeId])}}};
}

Reply FactorialSim::AddEmployee(const std::string& body) {
  std::lock_guard lock(mutex_);
  auto employee = ParseObject(body);
  if (!employee) return {400, Error("The body must be a JSON object.")};
  if (!employee->contains("id")) {
    // Starting from 0 makes the first id 1 in an empty list; after ids 1 to 3 the next is 4.
    int64_t highest = 0;
    for (const auto& e : employees_) highest = std::max(highest, e["id"].get<int64_t>());
    (*employee)["id"] = highest + 1;
  }
  if (!(*employee)["id"].is_number_integer()) return {400, Error("id must be an integer")};
  if (FindEmployee((*employee)["id"].get<int64_t>())) return {409, Error("An employee with this id exists.")};
  // Fills the gaps with null so that the new entry has the members generated employees have.
  for (const char* member : {"full_name", "company_identifier", "location_id", "terminated_on"})
    if (!employee->contains(member)) (*employee)[member] = nullptr;
  employees_.push_back(*employee);
  return {201, *employee};
}

// An empty body means today, which takes effect at once because Terminated includes the day
// itself. A later call replaces the date.
Reply FactorialSim::Terminate(int64_t employeeId, const std::string& body) {
  std::lock_guard lock(mutex_);
  Json* employee = FindEmployee(employeeId);
  if (!employee) return {404, Error("Employee " + std::to_string(employeeId) + " not found.")};
  std::string date = TodayUtc();
  if (!body.empty()) {
    auto request = ParseObject(body);
    if (!request || !(*request)["terminated_on"].is_string() || !IsDate((*request)["terminated_on"].get<std::string>()))
      return {400, Error("terminated_on must be a date yyyy-mm-dd")};
    date = (*request)["terminated_on"].get<std::string>();
  }
  (*employee)["terminated_on"] = date;
  return {200, *employee};
}

void FactorialSim::ExpireTokens() {
  std::lock_guard lock(mutex_);
  // AccessKind needs now < expires, and the steady clock never runs backwards, so tokens issued so
  // far fail from here on. Refresh tokens are left alone and can still be renewed.
  for (auto& [token, info] : accessTokens_) info.expires = Clock::now();
}

Reply FactorialSim::SetTokenReply(const std::string& body) {
  std::lock_guard lock(mutex_);
  auto overrides = ParseObject(body);
  if (!overrides) return {400, Error("The body must be a JSON object.")};
  // Repeated calls add up, with a later value replacing an earlier one of the same name. update
  // stores nulls rather than removing members, and IssueTokens needs them to know what to leave
  // out.
  tokenReplyOverrides_.update(*overrides);
  return {200, tokenReplyOverrides_};
}

}  // namespace factorial_sim

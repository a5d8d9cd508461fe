/*
 * Sends JSON requests to the Factorial API for numbered accounts, with an API key or an OAuth2
 * access token, and renews a refused token once per call. Get, Post and Put all run through
 * CallWithRenewal: ChooseAuthentication loads the account, ExecuteRequest sends, and on a refusal
 * RefreshAccessToken has StoreTokens save the new token before the request is repeated. The chosen
 * account, its key and the token are members shared by these steps, so ChooseAuthentication must
 * come before a renewal. Failures leave as FactorialError with a kind, and remembered secrets are
 * masked in the messages.
 */
#include "common/apiFACTORIAL.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "common/Text.h"

namespace qta {

namespace {

using json::Json;

constexpr std::string_view TokenExpired = "TOKEN_EXPIRED";
constexpr std::string_view UnableToClock = "UNABLE_TO_CLOCK";
constexpr std::string_view Accept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr std::string_view AcceptCharset = "utf-8, *;q=0.8";
constexpr std::string_view TokenPath = "/oauth/token";
// Shorter values cannot be told from ordinary text, so they are not searched for in messages.
constexpr size_t MinScrubbedLength = 8;
// Tokens rotate at every renewal; the oldest ones no longer matter.
constexpr size_t MaxRememberedSecrets = 64;

std::string Setting(std::string_view name) { return TAPIRegistry::GetString(App().AppSettingsFolder, name); }

void Store(std::string_view name, std::string_view value) {
  TAPIRegistry::SetString(App().AppSettingsFolder, name, value);
}

// Unscrambled and trimmed of the blanks pasted keys often carry; empty when it cannot be unscrambled (the
// scrambler's failure marker is a control character, which trimming takes away).
std::string ScrambledSetting(std::string_view name) {
  return std::string(text::Trim(TCrypt::DecodeSecret(Setting(name))));
}

std::string DeploymentCaFile() {
  try {
    return deployment::Find("factorial", "ca_file").value_or("");
  } catch (const DeploymentError&) {
    return "";  // optional: without a deployment file the system's certificate store applies
  }
}

// Characters that would end or change a query value are escaped; everything else, "%" included, stays as
// stored, so plain URLs and values stored already encoded read the same.
std::string QueryValue(std::string_view text) {
  // With these escaped and "%" left out of the list, "a&b%20c" becomes "a%26b%20c": the "&" no
  // longer ends the value, and the part already encoded is not encoded twice.
  static constexpr std::string_view breaking = " \"#&+<>\\^`{|}";
  std::string out;
  // Reading the bytes as unsigned puts those of UTF-8 sequences at 0x80 and above, where the range
  // test catches them; each is escaped on its own, as percent-encoding requires.
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || breaking.find(static_cast<char>(c)) != std::string_view::npos) {
      out += http::UrlEncode(std::string_view(reinterpret_cast<const char*>(&c), 1));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TextOf(const Json& value) { return value.is_string() ? value.get<std::string>() : json::Compact(value); }

// Accepts a JSON integer or a string that is a decimal number from end to end, so 3600 and "3600"
// give the same result. Fractions, "3600s", an empty string and values outside 32 bits give
// nothing.
std::optional<int32_t> Int32Of(const Json& value) {
  constexpr auto low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
  if (value.is_number_integer()) {
    // Large unsigned values need their own branch: 18446744073709551615 read as int64_t would turn
    // into -1 and pass the range check below.
    if (value.is_number_unsigned()) {
      auto v = value.get<uint64_t>();
      if (v <= static_cast<uint64_t>(high)) return static_cast<int32_t>(v);
      return std::nullopt;
    }
    auto v = value.get<int64_t>();
    if (v >= low && v <= high) return static_cast<int32_t>(v);
    return std::nullopt;
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    int32_t v = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error == std::errc() && end == s.data() + s.size() && !s.empty()) return v;
  }
  return std::nullopt;
}

std::string UtcText(std::time_t seconds) {
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// created_at as UTC text, with the prefix; a reply without it was issued just now.
std::string CreatedAtText(const Json& reply, std::string_view prefix) {
  auto found = reply.find("created_at");
  if (found == reply.end()) return std::string(prefix) + UtcText(std::time(nullptr));
  if (auto seconds = Int32Of(*found)) return std::string(prefix) + UtcText(*seconds);
  // A created_at that is present but unusable is shown instead of being replaced by the current
  // time: 1.5 gives "Invalid Value = 1.5", without the prefix. StoreTokens stores this text like a
  // normal one.
  return "Invalid Value = " + TextOf(*found);
}

// Works on its own copy, so the caller's reply keeps its tokens. Only these two top-level fields
// are dropped; the rest stays readable in the message.
Json WithoutTokens(Json reply) {
  if (reply.is_object()) {
    reply.erase("access_token");
    reply.erase("refresh_token");
  }
  return reply;
}

// StoreTokens reads access_token as a string without checking, so its callers must pass this test
// first. A null, empty or non-string token counts as none.
bool HasAccessToken(const Json& reply) {
  if (!reply.is_object()) return false;
  auto found = reply.find("access_token");
  return found != reply.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

// Factorial answers a refused token in some calls with 200 and "errors": null.
bool TokenRefusedInReply(const Json& reply) {
  if (!reply.is_object()) return false;
  auto found = reply.find("errors");
  // The field must be present and null: a reply without "errors", or with an empty list there, is
  // not a refusal.
  return found != reply.end() && found->is_null();
}

// Seconds from now to the Retry-After header's moment (delta-seconds or an HTTP date), at most a day: a peer
// cannot hold the punches for longer than that.
std::optional<std::chrono::seconds> RetryAfterOf(const http::Response& response) {
  constexpr long long MaxWait = 86400;
  const auto header = response.Header("Retry-After");
  if (!header || header->empty()) return std::nullopt;
  long long seconds = 0;
  const char* first = header->data();
  const char* last = first + header->size();
  // The number must fill the whole header to count as seconds: "120" gives 120 and "100000" is cut
  // to 86400 at the end. A date stops the parse at its first letter and goes to the other branch.
  if (auto [end, error] = std::from_chars(first, last, seconds); error == std::errc() && end == last) {
    if (seconds < 0) return std::nullopt;
  } else {
    std::tm parts{};
    // The format ends before the zone name, which strptime leaves unread.
    const char* parsed = strptime(header->c_str(), "%a, %d %b %Y %H:%M:%S", &parts);
    if (parsed == nullptr) return std::nullopt;
    // HTTP dates are in UTC, so timegm is used and the process's own zone plays no part. A moment
    // already past gives a wait of 0.
    seconds = std::max<long long>(0, static_cast<long long>(timegm(&parts)) - std::time(nullptr));
  }
  return std::chrono::seconds(std::min(seconds, MaxWait));
}

// Rate limiting (429) and gateway or availability failures (502, 503, 504) may pass with time, so
// they become NotNow. Other server errors, 500 included, stay plain refusals.
bool IsNotNowStatus(long status) { return status == 429 || status == 502 || status == 503 || status == 504; }

// A wrapper changes the message, so the one-word kinds become plain refusals; whether and how Factorial was
// reached stays known.
FactorialError Rewrapped(const std::exception& cause, const std::string& message) {
  FactorialErrorKind kind = KindOf(cause);
  if (kind == FactorialErrorKind::TokenExpired || kind == FactorialErrorKind::UnableToClock)
    kind = FactorialErrorKind::Refused;
  const auto* factorial = dynamic_cast<const FactorialError*>(&cause);
  return FactorialError(message, kind, factorial ? factorial->retryAfter() : std::nullopt);
}

// Factorial answers a refused token in some calls with 200 and "errors": null; only a reply that names "errors"
// needs parsing to tell.
bool TokenRefusedInText(const std::string& text) {
  return text.find("\"errors\"") != std::string::npos && TokenRefusedInReply(json::ParseOrEmptyObject(text));
}

bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
}

// A POST or PUT reply as the log shows it: its JSON as received (made compact when it spans lines), or what
// came instead.
std::string ReplyShown(const std::string& text) {
  constexpr size_t Shown = 200;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "(empty reply)";
  // Valid JSON can hold raw control bytes only as whitespace between its tokens, since strings
  // must escape them, so compacting is enough to bring it onto one line.
  if (json::Json::accept(text)) return HasControlBytes(text) ? json::Compact(json::ParseOrEmptyObject(text)) : text;
  std::string start = text.substr(0, Shown);
  for (char& c : start)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return "(not JSON) " + start;
}

// What Get and PostPut return for a reply's text; no text: a 2xx reply over the size cap, whose body was not
// kept.
std::string Shown(bool isGet, const std::optional<std::string>& text, bool json_format) {
  // Only a POST or PUT gets here without text: ExecuteRequest throws for a GET whose body was
  // lost.
  if (!text) return "(a 2xx reply over the size cap, not kept)";
  return isGet ? json::Format(json::ParseOrEmptyObject(*text), json_format) : ReplyShown(*text);
}

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

std::string MethodTail(std::string_view method) {
  if (method == "POST") return " -> POST: ";
  if (method == "PUT") return " -> PUT: ";
  return " -> ???: ";
}

}  // namespace

// An exception of any other type, such as one from the JSON library, counts as Refused.
FactorialErrorKind KindOf(const std::exception& error) {
  const auto* factorial = dynamic_cast<const FactorialError*>(&error);
  return factorial ? factorial->kind() : FactorialErrorKind::Refused;
}

void TDM_apiFACTORIAL::OAuth2() { authenticator_ = Authenticator{}; }

// Hands the secret back so that a read can be wrapped in the call. Repeats are not added twice,
// and the 65th distinct value pushes out the oldest.
std::string TDM_apiFACTORIAL::RememberSecret(std::string secret) {
  if (secret.size() >= MinScrubbedLength && std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) {
    if (secrets_.size() == MaxRememberedSecrets) secrets_.erase(secrets_.begin());
    secrets_.push_back(secret);
  }
  return secret;
}

std::string TDM_apiFACTORIAL::Scrubbed(std::string text) const {
  for (const auto& secret : secrets_) {
    // Resuming at + 3 steps over the mask just written. With the secret "abcdefgh",
    // "key=abcdefgh;" matches at 4, becomes "key=***;" and the search goes on at 7.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

// Throws on every path, which is why callers that return a value can end with it.
void TDM_apiFACTORIAL::RaiseScrubbed(const std::exception& error) {
  const FactorialErrorKind kind = KindOf(error);
  // These two kinds carry just their fixed word, because Rewrapped turns them into Refused
  // whenever it changes the message. They go on as they are, without a wait.
  if (kind == FactorialErrorKind::TokenExpired || kind == FactorialErrorKind::UnableToClock)
    throw FactorialError(error.what(), kind);
  const auto* factorial = dynamic_cast<const FactorialError*>(&error);
  throw FactorialError(Scrubbed(error.what()), kind, factorial ? factorial->retryAfter() : std::nullopt);
}

// While a hold lives, each account and the transport settings are read on first use and then
// reused, so a batch of calls works with one set of values. Holds on one client must not overlap:
// a second one empties the cache, and the first to end drops it for both.
TDM_apiFACTORIAL::SettingsHold::SettingsHold(TDM_apiFACTORIAL& client) : client_(client) {
  client_.held_ = HeldSettings();
}

// Later requests read the settings afresh. The client must outlive the hold, which reaches it
// through a reference.
TDM_apiFACTORIAL::SettingsHold::~SettingsHold() { client_.held_.reset(); }

// The returned reference is short-lived. Without a hold it points to the single unheldAccount_,
// which the next call overwrites; with one it points into the held map, until StoreTokens erases
// that account or the hold ends.
const TDM_apiFACTORIAL::AccountSettings& TDM_apiFACTORIAL::Account(int account) {
  if (held_) {
    auto found = held_->accounts.find(account);
    if (found != held_->accounts.end()) return found->second;
  }
  AccountSettings read;
  read.url = Setting(keys::AccountUrl(account));
  read.apiKey = RememberSecret(ScrambledSetting(keys::AccountApiKey(account)));
  // The token is read only for an account without an API key, the same test by which
  // ChooseAuthentication picks OAuth2. A key that cannot be unscrambled reads as empty and so
  // leads here too.
  if (read.apiKey.empty()) read.accessToken = RememberSecret(Setting(keys::AccountAccessToken(account)));
  if (!held_) {
    unheldAccount_ = std::move(read);
    return unheldAccount_;
  }
  return held_->accounts.insert_or_assign(account, std::move(read)).first->second;
}

void TDM_apiFACTORIAL::Transport(http::Request& request) {
  // Without a hold the certificate file is looked up for each request and maxReplyBytes keeps the
  // value the request was built with.
  if (!held_) {
    request.caFile = DeploymentCaFile();
    return;
  }
  if (!held_->transportRead) {
    held_->caFile = DeploymentCaFile();
    held_->maxReplyBytes = http::ConfiguredMaxReplyBytes();
    // Set after both reads, so if one of them throws, the next request tries them again.
    held_->transportRead = true;
  }
  request.caFile = held_->caFile;
  request.maxReplyBytes = held_->maxReplyBytes;
}

// Sends one request and returns its body. No value means that a POST or PUT got a 2xx status but
// its body could not be delivered; other failures are thrown with a kind that says whether
// Factorial may have acted on the request.
std::optional<std::string> TDM_apiFACTORIAL::ExecuteRequest(std::string_view method, const std::string& url,
                                                            std::string_view body, const std::string& apiKey) {
  http::Request request;
  request.method = std::string(method);
  request.url = url;
  request.headers = {{"Accept", std::string(Accept)},
                     {"Accept-Charset", std::string(AcceptCharset)},
                     {"cache-control", "no-cache"},
                     {"User-Agent", "norvane"},
                     {"x-api-key", apiKey}};
  if (!body.empty()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::string(body);
  }
  if (authenticator_.attached) {
    // An account with neither an API key nor a token stops here, before anything is sent.
    if (authenticator_.accessToken.empty()) throw FactorialError("OAuth2 login is not setup properly");
    request.bearerToken = authenticator_.accessToken;
  }
  request.connectTimeoutMs = ConnectTimeoutMs;
  // The transport bounds the whole exchange: connecting, then reading.
  request.timeoutMs = ConnectTimeoutMs + ReadTimeoutMs;
  Transport(request);

  http::Response response;
  try {
    response = client_.Perform(request);
  } catch (const http::TransportError& e) {
    // The status of a POST or PUT says whether Factorial took it; a GET needs its body.
    if (method != "GET" && e.status() && IsSuccess(*e.status())) return std::nullopt;
    // A request that went out may have been carried out although no answer came, so repeating it
    // could record the same punch twice. One that was not sent can be repeated without that risk.
    throw FactorialError(e.what(), e.requestSent() ? FactorialErrorKind::OutcomeUnknown : FactorialErrorKind::NotSent);
  }
  if (!IsSuccess(response.status)) RESTRequestHTTPProtocolError(response);
  return std::move(response.body);
}

// Throws on every path, so ExecuteRequest goes on only with a 2xx status. The order matters: 401
// is taken first to trigger a renewal, and statuses below 400 are reported by their target before
// the body is parsed as an error.
void TDM_apiFACTORIAL::RESTRequestHTTPProtocolError(const http::Response& response) {
  if (response.status == 401) throw FactorialError(std::string(TokenExpired), FactorialErrorKind::TokenExpired);
  if (response.status < 400) {
    const std::string location = response.Header("Location").value_or("");
    throw FactorialError("HTTPProtocolError = HTTP " + std::to_string(response.status) +
                         (location.empty() ? std::string() : " redirect to \"" + location + "\"") + " not followed");
  }
  Json body = json::ParseOrEmptyObject(response.body);
  const Json* exception = json::FindPath(body, "errors.exception");
  // Both conditions are needed: a 422 with a non-null errors.exception means the punch was not
  // possible, while a 422 without one, or a 400 with one, becomes an ordinary refusal that shows
  // the body.
  if ((response.status == 422 || response.status == 409) && exception && !exception->is_null())
    throw FactorialError(std::string(UnableToClock), FactorialErrorKind::UnableToClock);
  const std::string message = "HTTPProtocolError = " + json::Compact(WithoutTokens(body));
  if (IsNotNowStatus(response.status))
    throw FactorialError(message, FactorialErrorKind::NotNow, RetryAfterOf(response));
  throw FactorialError(message);
}

// Sets up the shared state for one account: a stored API key switches the bearer token off, and an
// empty one switches it on. The account number and key stay in members, where RefreshAccessToken
// finds them.
const TDM_apiFACTORIAL::AccountSettings& TDM_apiFACTORIAL::ChooseAuthentication(int account) {
  currentAccount_ = account;
  const AccountSettings& settings = Account(account);
  currentApiKey_ = settings.apiKey;
  authenticator_.attached = currentApiKey_.empty();
  // With an API key, an earlier account's token stays in the authenticator but is not sent, since
  // attached is false.
  if (authenticator_.attached) authenticator_.accessToken = settings.accessToken;
  return settings;
}

std::string TDM_apiFACTORIAL::StoreTokens(int account, const Json& reply, std::string_view createdAtPrefix) {
  const std::string access = RememberSecret(reply["access_token"].get<std::string>());
  Store(keys::AccountAccessToken(account), access);
  // Without a new refresh token the stored one stays the one to renew with.
  auto refresh = reply.find("refresh_token");
  if (refresh != reply.end() && refresh->is_string())
    Store(keys::AccountRefreshToken(account), RememberSecret(refresh->get<std::string>()));
  std::string createdAt = CreatedAtText(reply, createdAtPrefix);
  Store(keys::AccountCreatedAt(account), createdAt);
  // The repeated request in CallWithRenewal does not choose the account again, so it takes the new
  // token from here.
  authenticator_.accessToken = access;
  // A held account would otherwise go on sending the token just replaced.
  if (held_) held_->accounts.erase(account);
  return createdAt;
}

// Renews the token of the account last chosen. The refresh token is read from the settings and not
// from a hold, so one stored by an earlier renewal is picked up at once.
void TDM_apiFACTORIAL::RefreshAccessToken() {
  try {
    const int account = currentAccount_;
    const std::string url = Setting(keys::AccountUrl(account)) + std::string(TokenPath);
    Json body = Json::object();
    body["client_id"] = ScrambledSetting(keys::OAuth2ClientId);
    body["client_secret"] = RememberSecret(ScrambledSetting(keys::OAuth2ClientSecret));
    body["refresh_token"] = RememberSecret(Setting(keys::AccountRefreshToken(account)));
    body["grant_type"] = Setting(keys::OAuth2GrantType);
    Json reply =
        json::ParseOrEmptyObject(ExecuteRequest("POST", url, json::Compact(body), currentApiKey_).value_or(""));
    // A 2xx status alone does not prove a renewal. Checking before StoreTokens leaves the stored
    // tokens as they were when the reply has none, or when its body was too large to keep.
    if (!HasAccessToken(reply))
      throw FactorialError("ERROR FACTORIAL -> POST \"token - refresh_token\": JSON Return = \"" +
                           json::Compact(WithoutTokens(reply)) + "\"");
    StoreTokens(account, reply, "");
  } catch (const std::exception& e) {
    // Rewrapping also turns a 401 on the renewal itself into Refused, so it is not mistaken for an
    // expired token that another renewal could replace.
    throw Rewrapped(e, "ERROR FACTORIAL (token - refresh_token) -> POST: " + std::string(TokenPath) + ": " + e.what());
  }
}

// A refusal shows itself in two ways, a 401 thrown as TokenExpired or a success reply with null
// "errors", and both lead to one renewal and one repeat. The inner handler adds the call's details
// to the message. The outer one masks secrets, and it also catches what the inner handler throws,
// such as a failed renewal.
std::string TDM_apiFACTORIAL::CallWithRenewal(int account, std::string_view method, std::string_view suburl,
                                              std::string_view body, bool json_format) {
  const bool isGet = method == "GET";
  // Declared outside the try so that the error message can name it; it is still empty when reading
  // the account failed.
  std::string url;
  bool renewed = false;
  try {
    try {
      // The stored URL has no trailing slash, so the suburl must begin with one.
      url = ChooseAuthentication(account).url + std::string(suburl);
      const std::optional<std::string> text = ExecuteRequest(method, url, body, currentApiKey_);
      if (text && TokenRefusedInText(*text)) {
        // Set before the renewal, so a 401 on the repeated request, which lands in the handler
        // below, does not start a second one.
        renewed = true;
        RefreshAccessToken();
        return Shown(isGet, ExecuteRequest(method, url, body, currentApiKey_), json_format);
      }
      return Shown(isGet, text, json_format);
    } catch (const std::exception& e) {
      const std::string message = e.what();
      const FactorialErrorKind kind = KindOf(e);
      if (kind == FactorialErrorKind::TokenExpired) {
        // One renewal per call: a token refused again after it is the caller's to handle.
        if (renewed) throw;
        // The flag is not needed on this path: an exception thrown inside this handler goes
        // straight to the outer one, so the repeat cannot come back here.
        RefreshAccessToken();
        return Shown(isGet, ExecuteRequest(method, url, body, currentApiKey_), json_format);
      }
      if (isGet) throw Rewrapped(e, "ERROR FACTORIAL -> GET: " + message);
      // Passed on unwrapped, because Rewrapped would make it Refused and the caller could no
      // longer tell it apart. For a GET, the line above has already done so.
      if (kind == FactorialErrorKind::UnableToClock) throw;
      // The message holds the cause, the method, the URL and, on a new line, the body sent: "ERROR
      // FACTORIAL -> cause -> POST: url", then the JSON.
      throw Rewrapped(e, "ERROR FACTORIAL -> " + message + MethodTail(method) + url + "\r\n" + std::string(body));
    }
  } catch (const std::exception& e) {
    RaiseScrubbed(e);
  }
}

std::string TDM_apiFACTORIAL::Get(int _account_num, std::string_view _suburl, bool json_format) {
  return CallWithRenewal(_account_num, "GET", _suburl, "", json_format);
}

std::string TDM_apiFACTORIAL::Post(int _account_num, std::string_view _suburl, std::string_view _json) {
  return PostPut(_account_num, _suburl, _json, "POST");
}

std::string TDM_apiFACTORIAL::Put(int _account_num, std::string_view _suburl, std::string_view _json) {
  return PostPut(_account_num, _suburl, _json, "PUT");
}

std::string TDM_apiFACTORIAL::PostPut(int _account_num, std::string_view _suburl, std::string_view _json,
                                      std::string_view reqMethod) {
  // The false has no effect, as Shown applies json_format to GET replies only.
  return CallWithRenewal(_account_num, reqMethod, _suburl, _json, false);
}

// Only builds the address at which a company grants access; nothing is sent. The code that grant
// yields is what InitialToken exchanges. OAuth2 expects the same redirect_uri in both steps, so
// both read it from one setting.
std::string TDM_apiFACTORIAL::GetURLToGetCompanyCode(int _account_num) {
  try {
    return Setting(keys::AccountUrl(_account_num)) +
           "/oauth/authorize?client_id=" + QueryValue(ScrambledSetting(keys::OAuth2ClientId)) +
           "&redirect_uri=" + QueryValue(Setting(keys::OAuth2RedirectUri)) +
           "&response_type=code&resource_owner_type=company";
  } catch (const std::exception& e) {
    RaiseScrubbed(Rewrapped(e, "ERROR FACTORIAL \"GetURLToGetCompanyCode\" -> " + std::string(e.what())));
  }
}

// Exchanges an authorization code for the account's first tokens and stores them. It works from
// the account number it is given and leaves currentAccount_ and currentApiKey_ alone, so a later
// call must still choose its account.
std::string TDM_apiFACTORIAL::InitialToken(int _account_num, std::string_view _code) {
  try {
    try {
      // Without this, ExecuteRequest would send the token of the account used last, or throw when
      // that token is empty.
      authenticator_.attached = false;
      const std::string url = Setting(keys::AccountUrl(_account_num)) + std::string(TokenPath);
      Json body = Json::object();
      body["client_id"] = ScrambledSetting(keys::OAuth2ClientId);
      body["client_secret"] = RememberSecret(ScrambledSetting(keys::OAuth2ClientSecret));
      body["code"] = _code;
      body["grant_type"] = "authorization_code";
      body["redirect_uri"] = Setting(keys::OAuth2RedirectUri);
      // The grant goes to this account's server: the API key of whichever account was used last stays home.
      Json reply = json::ParseOrEmptyObject(ExecuteRequest("POST", url, json::Compact(body), "").value_or(""));
      if (!HasAccessToken(reply))
        throw FactorialError("ERROR FACTORIAL -> POST \"token - authorization_code\": JSON Return = \"\r\n" +
                             json::Compact(WithoutTokens(reply)) + "\"");
      // The prefix goes into the stored creation time as well as the returned text, whereas a
      // renewal stores the time without it.
      std::string createdAt = StoreTokens(_account_num, reply, "TOKEN CREATED AT ");
      // The token fields are removed by name first; masking then covers a remembered secret that
      // the reply repeats in another field.
      return Scrubbed(createdAt + "\r\n" + json::Compact(WithoutTokens(reply)));
    } catch (const std::exception& e) {
      throw Rewrapped(
          e, "ERROR FACTORIAL (token - authorization_code) -> POST: " + std::string(TokenPath) + ": " + e.what());
    }
  } catch (const std::exception& e) {
    RaiseScrubbed(e);
  }
}

}  // namespace qta

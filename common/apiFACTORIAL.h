#pragma once
// TDM_apiFACTORIAL: the one HTTP client of both programs for Factorial. Accounts are numbered 1, 2, ...; each
// has its base URL and either an API key or OAuth2 tokens, all read from the settings store when a call needs
// them. Offers authenticated GET, POST and PUT below an account's base URL, the OAuth2 authorization-code flow
// and the renewal of a refused access token.
//
// Errors are FactorialError; callers branch on its kind. Two kinds keep a one-word message: "TOKEN_EXPIRED"
// (the token was refused again after a renewal) and "UNABLE_TO_CLOCK" (the employee's attendance state does not
// allow the action). Any reply outside 2xx is an error, a redirect included: it is not followed, because the API
// key would travel to wherever it points and a redirected POST may come back as a GET.
// No API key, token or client secret ever appears in a message.
//
// One request at a time: the instance keeps the current account and API key between calls.

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/HttpClient.h"
#include "common/Json.h"

namespace qta {

enum class FactorialErrorKind {
  Refused,         // a definitive answer: Factorial, the settings or the request itself said no
  TokenExpired,    // the token was refused again after a renewal
  UnableToClock,   // the employee's attendance state does not allow the action
  NotSent,         // no request reached Factorial: connection refused, name not resolved, TLS handshake failed
  OutcomeUnknown,  // the request was sent but no whole answer came back (time-out, reset, a reply over the size
                   // cap that is not a 2xx, a kept-alive connection that died before any answer)
  NotNow,          // Factorial asks to come back later (429, 502, 503, 504), perhaps saying when
};

class FactorialError : public std::runtime_error {
 public:
  explicit FactorialError(const std::string& message, FactorialErrorKind kind = FactorialErrorKind::Refused,
                          std::optional<std::chrono::seconds> retryAfter = std::nullopt)
      : std::runtime_error(message), kind_(kind), retryAfter_(retryAfter) {}
  FactorialErrorKind kind() const { return kind_; }
  // The wait Factorial asked for with a "not now" answer (Retry-After), when it said.
  std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

 private:
  FactorialErrorKind kind_;
  std::optional<std::chrono::seconds> retryAfter_;
};

// The kind of any error a Factorial call raised; errors of other types are refusals.
FactorialErrorKind KindOf(const std::exception& error);

class TDM_apiFACTORIAL {
 public:
  static constexpr long ConnectTimeoutMs = 60000;
  static constexpr long ReadTimeoutMs = 60000;

  // While a hold lives, each account's URL and credentials and the deployment file's CA file and reply cap are
  // read once and reused: a drain of thousands of punches reads them once instead of at every call. A renewed
  // token is taken up at once.
  class SettingsHold {
   public:
    explicit SettingsHold(TDM_apiFACTORIAL& client);
    ~SettingsHold();
    SettingsHold(const SettingsHold&) = delete;
    SettingsHold& operator=(const SettingsHold&) = delete;

   private:
    TDM_apiFACTORIAL& client_;
  };

  TDM_apiFACTORIAL() = default;
  TDM_apiFACTORIAL(const TDM_apiFACTORIAL&) = delete;
  TDM_apiFACTORIAL& operator=(const TDM_apiFACTORIAL&) = delete;

  // Prepares the authenticator for bearer tokens; sends nothing.
  void OAuth2();

  // The URL the administrator opens to authorize the application for the account.
  std::string GetURLToGetCompanyCode(int _account_num);
  // Exchanges an authorization code for tokens and stores them; returns the issue time, CR LF, and the token
  // reply without its token values, for display.
  std::string InitialToken(int _account_num, std::string_view _code);

  // The reply as JSON text: indented by 2 spaces when json_format, compact otherwise.
  std::string Get(int _account_num, std::string_view _suburl, bool json_format);
  std::string Post(int _account_num, std::string_view _suburl, std::string_view _json);
  std::string Put(int _account_num, std::string_view _suburl, std::string_view _json);
  // reqMethod "POST" or "PUT"; the reply as compact JSON text, or, for a 2xx reply that has none,
  // "(empty reply)" or "(not JSON) " + the start of its text, so that a log shows what came back.
  std::string PostPut(int _account_num, std::string_view _suburl, std::string_view _json, std::string_view reqMethod);

  int CurrentAccount() const { return currentAccount_; }

 private:
  // The bearer authenticator of OAuth2 mode.
  struct Authenticator {
    bool attached = false;
    std::string accessToken;
  };

  struct AccountSettings {
    std::string url;
    std::string apiKey;
    std::string accessToken;  // read only when there is no API key
  };
  struct HeldSettings {
    std::map<int, AccountSettings> accounts;
    bool transportRead = false;
    std::string caFile;
    size_t maxReplyBytes = 0;
  };

  // The account's settings: held ones, else read now.
  const AccountSettings& Account(int account);
  // The CA file and reply cap of a request.
  void Transport(http::Request& request);
  // apiKey is the "x-api-key" header's value; returns the text of a 2xx reply, or nothing for a POST or PUT
  // whose 2xx reply was over the size cap (the status tells the call went through; the body was not kept).
  std::optional<std::string> ExecuteRequest(std::string_view method, const std::string& url, std::string_view body,
                                            const std::string& apiKey);
  [[noreturn]] void RESTRequestHTTPProtocolError(const http::Response& response);
  void RefreshAccessToken();
  // Returns the account's settings, valid until the next call of Account or a token renewal.
  const AccountSettings& ChooseAuthentication(int account);
  // Get and PostPut: one call, renewed and repeated once when the token is refused.
  std::string CallWithRenewal(int account, std::string_view method, std::string_view suburl, std::string_view body,
                              bool json_format);
  // Stores the tokens of a grant's reply; returns the created-at text stored.
  std::string StoreTokens(int account, const json::Json& reply, std::string_view createdAtPrefix);
  std::string RememberSecret(std::string secret);
  std::string Scrubbed(std::string text) const;
  // The error with every remembered secret blanked out of its message, its kind kept.
  [[noreturn]] void RaiseScrubbed(const std::exception& error);

  http::HttpClient client_;
  Authenticator authenticator_;
  int currentAccount_ = 1;
  std::string currentApiKey_;
  // Every secret this instance has handled, so that none leaves in an error text even when a peer echoes it.
  std::vector<std::string> secrets_;
  std::optional<HeldSettings> held_;
  AccountSettings unheldAccount_;
};

}  // namespace qta

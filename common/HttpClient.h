#pragma once
// The one HTTP(S) client of the product: a small RAII wrapper over a libcurl easy handle that Factorial, the
// cloud service and BioStar 2 share. Certificates are verified; an optional CA file replaces the system's.
// One instance keeps its connection alive between calls; it is not for use by two threads at once.

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qta::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct BasicAuth {
  std::string user;
  std::string password;
};

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE, ...
  std::string url;
  Headers headers;  // sent in this order, an empty value as an empty header
  // Sent as is; set Content-Type in headers. A request with a body is sent at most once: when a kept-alive
  // connection dies before any answer, the call fails (requestSent) instead of going again on a new one.
  std::optional<std::string> body;
  std::optional<BasicAuth> basicAuth;
  std::string bearerToken;  // "Authorization: Bearer " + token when not empty
  long connectTimeoutMs = 30000;
  long timeoutMs = 30000;  // whole transfer
  std::string caFile;      // empty: the system's certificate store
  // Larger replies are refused with TransportError (the body is let go as soon as it passes the cap); 0: the
  // deployment file's [http] max_reply_mb, else DefaultMaxReplyMb.
  size_t maxReplyBytes = 0;
};

// Generous for every reply the peers send (an employee page is some tens of kilobytes), small enough that a
// peer announcing gigabytes cannot exhaust the service's memory.
inline constexpr size_t DefaultMaxReplyMb = 256;
// The deployment file's [http] max_reply_mb in bytes, else DefaultMaxReplyMb's; raises DeploymentError for a
// value that is no number of megabytes.
size_t ConfiguredMaxReplyBytes();

struct Response {
  long status = 0;
  std::string body;
  Headers headers;  // names as received
  // The first header of that name, compared without letter case.
  std::optional<std::string> Header(std::string_view name) const;
};

// The request never got a whole HTTP answer (refused, unreachable, time-out, TLS failure, a reply over the size
// cap, a connection that died before any answer). what() is libcurl's text or the cap's, never a header or a
// body (they may carry secrets). requestSent() tells a failure before any byte of the request left (the peer
// cannot have acted on it) from one after (the peer may have). status() is the reply's status when its status
// line came but its body was over the cap.
class TransportError : public std::runtime_error {
 public:
  explicit TransportError(const std::string& message, bool requestSent = true,
                          std::optional<long> status = std::nullopt)
      : std::runtime_error(message), requestSent_(requestSent), status_(status) {}
  bool requestSent() const { return requestSent_; }
  std::optional<long> status() const { return status_; }

 private:
  bool requestSent_;
  std::optional<long> status_;
};

// While an AbortScope lives, every transfer its thread performs ends soon (within about a second) after the flag
// is raised, with a TransportError: a program that closes must not wait out a peer's time-outs.
class AbortScope {
 public:
  explicit AbortScope(const std::atomic<bool>& abort);
  ~AbortScope();
  AbortScope(const AbortScope&) = delete;
  AbortScope& operator=(const AbortScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Any HTTP status is a Response; only a missing answer raises TransportError.
  Response Perform(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encoding of one query or form value (RFC 3986 unreserved characters kept).
std::string UrlEncode(std::string_view text);
// Percent-decoding; "+" stays "+".
std::string UrlDecode(std::string_view text);

}  // namespace qta::http

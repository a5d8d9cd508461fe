#include "common/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <new>

#include "common/Deployment.h"

namespace qta::http {
namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct BodySink {
  CURL* curl;
  std::string* body;
  size_t cap;
  bool tooLarge = false;
  bool outOfMemory = false;
};

// The capacity the body grows to: the announced length when there is one (one allocation), else a step of a
// halving chain that ends at the cap, so that the last growth copies at most half the cap and the body never
// holds more than the cap.
size_t GrownCapacity(const BodySink& sink, size_t needed) {
  curl_off_t announced = -1;
  curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced >= 0 && static_cast<curl_off_t>(needed) <= announced && static_cast<size_t>(announced) <= sink.cap)
    return static_cast<size_t>(announced);
  const size_t wanted = std::max(needed, sink.body->capacity() * 2);
  size_t step = sink.cap;
  while (step / 2 >= wanted) step /= 2;
  return step;
}

// Nothing may be thrown through libcurl: a refused write ends the transfer and Perform reports why. A body over
// the cap is let go at once: only the status of such a reply is kept.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  if (bytes > sink.cap - sink.body->size()) {
    sink.tooLarge = true;
    std::string().swap(*sink.body);
    return 0;
  }
  try {
    const size_t needed = sink.body->size() + bytes;
    if (needed > sink.body->capacity()) sink.body->reserve(GrownCapacity(sink, needed));
    sink.body->append(data, bytes);
  } catch (const std::bad_alloc&) {
    sink.outOfMemory = true;
    return 0;
  }
  return bytes;
}

// The request body is handed to libcurl through a read callback whose seek always fails: libcurl rewinds a
// body only to send it again (a kept-alive connection that died before any answer), and a request the peer may
// already have acted on must not go twice behind the caller's back. The rewind's failure ends the transfer
// with CURLE_SEND_FAIL_REWIND instead.
struct BodySource {
  std::string_view rest;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto& source = *static_cast<BodySource*>(user);
  const size_t bytes = std::min(size * count, source.rest.size());
  std::copy_n(source.rest.data(), bytes, buffer);
  source.rest.remove_prefix(bytes);
  return bytes;
}

int RefuseRewind(void*, curl_off_t, int) { return CURL_SEEKFUNC_FAIL; }

thread_local const std::atomic<bool>* abortFlag = nullptr;

// libcurl calls it at least once a second while a transfer waits; a non-zero answer ends the transfer.
int AbortWhenRaised(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

AbortScope::AbortScope(const std::atomic<bool>& abort) : previous_(abortFlag) { abortFlag = &abort; }

AbortScope::~AbortScope() { abortFlag = previous_; }

size_t ConfiguredMaxReplyBytes() {
  std::optional<std::string> setting;
  try {
    setting = deployment::Find("http", "max_reply_mb");
  } catch (const DeploymentError&) {
    // Programs that run without a deployment file keep the default.
  }
  if (!setting) return DefaultMaxReplyMb << 20;
  size_t megabytes = 0;
  auto [end, error] = std::from_chars(setting->data(), setting->data() + setting->size(), megabytes);
  if (error != std::errc() || end != setting->data() + setting->size() || megabytes == 0 || megabytes > (1u << 20))
    throw DeploymentError("[http] max_reply_mb \"" + *setting + "\" is not a number of megabytes from 1 to 1048576");
  return megabytes << 20;
}

namespace {

size_t ReplyCap(const Request& request) {
  return request.maxReplyBytes > 0 ? request.maxReplyBytes : ConfiguredMaxReplyBytes();
}

// Header lines arrive one at a time; a redirect or "100 Continue" starts a new set, so a status line clears
// what came before.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto& headers = *static_cast<Headers*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
      return std::string(s);
    };
    headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) throw TransportError("out of memory building request headers", false);
    list = grown;
  }
};

// Whether any of the request can have reached the peer: failures of name, connection and TLS set-up come
// before it; for the rest libcurl counts the request bytes it wrote.
bool RequestWasSent(CURL* curl, CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return false;
    default: break;
  }
  long requestBytes = 0;
  if (curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes) != CURLE_OK) return true;
  return requestBytes > 0;
}

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualNoCase(key, name)) return value;
  return std::nullopt;
}

struct HttpClient::Impl {
  CURL* handle = nullptr;
  // The options every call shares are set once; a different CA file sets them again from a reset handle.
  bool configured = false;
  std::string caFile;
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  GlobalInitOnce();
  impl_->handle = curl_easy_init();
  if (!impl_->handle) throw TransportError("cannot create an HTTP client");
}

HttpClient::~HttpClient() { curl_easy_cleanup(impl_->handle); }

Response HttpClient::Perform(const Request& request) {
  if (abortFlag && abortFlag->load()) throw TransportError("the transfer was cancelled", false);
  CURL* curl = impl_->handle;
  if (!impl_->configured || impl_->caFile != request.caFile) {
    // The connection cache survives the reset.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, RefuseRewind);
    impl_->caFile = request.caFile;
    impl_->configured = true;
  }

  Response response;
  HeaderList headers;
  // libcurl drops a header given as "Name:"; "Name;" is how it sends one with an empty value.
  for (const auto& [name, value] : request.headers) headers.Add(value.empty() ? name + ";" : name + ": " + value);
  if (!request.bearerToken.empty()) headers.Add("Authorization: Bearer " + request.bearerToken);
  // libcurl would otherwise send "Expect: 100-continue" for larger bodies and wait for the server.
  headers.Add("Expect:");

  // Every option an earlier call may have set is set again: the method (a GET first, which drops an earlier
  // body), the body, the headers and the credentials.
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Clearing an earlier body makes the handle a POST again, so it comes before the GET that resets the method.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, request.method == "HEAD" ? 1L : 0L);
  BodySource source{request.body ? std::string_view(*request.body) : std::string_view()};
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
  }
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(curl, CURLOPT_USERNAME, request.basicAuth ? request.basicAuth->user.c_str() : nullptr);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basicAuth ? request.basicAuth->password.c_str() : nullptr);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  BodySink sink{curl, &response.body, ReplyCap(request)};
  // A Content-Length over the cap is refused before any of the body is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, abortFlag ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortFlag ? AbortWhenRaised : nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abortFlag));

  CURLcode code = curl_easy_perform(curl);
  // The header list and the body go with this call.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    std::string().swap(response.body);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    throw TransportError("the reply is larger than " + std::to_string(sink.cap) + " bytes", true,
                         status > 0 ? std::optional<long>(status) : std::nullopt);
  }
  if (sink.outOfMemory) throw TransportError("out of memory for the reply");
  if (code == CURLE_SEND_FAIL_REWIND)
    throw TransportError("the connection closed before any answer; the request was not sent again");
  if (code == CURLE_ABORTED_BY_CALLBACK) throw TransportError("the transfer was cancelled", RequestWasSent(curl, code));
  if (code != CURLE_OK) throw TransportError(curl_easy_strerror(code), RequestWasSent(curl, code));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string UrlDecode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = value(text[i + 1]), lo = value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace qta::http

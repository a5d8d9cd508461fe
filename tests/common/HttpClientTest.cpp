#include "common/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/TestSupport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace qta::http;

namespace {

// A loopback server on a free port, running on its own thread for the life of the fixture.
template <typename ServerType = httplib::Server>
class LoopbackServer {
 public:
  // The extra arguments go to the server's constructor: the TLS variant needs certificate and key
  // paths, the plain one takes none.
  template <typename... Args>
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes, Args&&... args)
      : server_(std::forward<Args>(args)...) {
    routes(server_);
    // Binding here and not in the thread means the port is known before url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The wait below keeps a very short test from calling stop() before the server runs, which
    // would leave join() waiting.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() makes listen_after_bind return so that join() can finish; destroying a thread that is
  // still joinable would end the process.
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return std::string(std::is_same_v<ServerType, httplib::Server> ? "http" : "https") +
           "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  ServerType server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace

TEST(HttpClient, SendsMethodHeadersBodyAndAuthenticationAndReadsTheAnswer) {
  // Declared before the server, so it outlives the thread whose handler writes to it.
  std::string seen;
  LoopbackServer<> server([&](httplib::Server& s) {
    s.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
      seen = req.method + " " + req.get_header_value("X-One") + " " + req.get_header_value("Authorization") + " " +
             req.get_header_value("Content-Type") + " " + req.body;
      res.status = 201;
      res.set_header("X-Answer", "yes");
      res.set_content("{\"ok\":1}", "application/json");
    });
  });
  HttpClient client;
  Request request;
  request.method = "POST";
  request.url = server.url("/echo");
  request.headers = {{"X-One", "1"}, {"Content-Type", "application/json"}};
  request.body = "{\"a\":\"b\"}";
  request.bearerToken = "tok";
  Response response = client.Perform(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "{\"ok\":1}");
  // Asked for in lower case although the server sent "X-Answer", because header names do not
  // depend on case.
  EXPECT_EQ(response.Header("x-answer").value_or(""), "yes");
  EXPECT_EQ(seen, "POST 1 Bearer tok application/json {\"a\":\"b\"}");

  // The same client again, now with HTTP Basic and no bearer left over from the first call.
  request.bearerToken.clear();
  // The password holds a colon: Basic credentials split at the first one, so "user:p:w" is encoded
  // whole.
  request.basicAuth = BasicAuth{"user", "p:w"};
  client.Perform(request);
  EXPECT_EQ(seen, "POST 1 Basic dXNlcjpwOnc= application/json {\"a\":\"b\"}");
}

// The handle keeps its fixed options between calls: everything a call sets (method, body, credentials) is set
// again by the next one, so nothing of a call reaches the one after it.
TEST(HttpClient, NothingOfACallReachesTheNextOne) {
  std::vector<std::string> seen;
  LoopbackServer<> server([&](httplib::Server& s) {
    // Each route keeps its own copy of this lambda, which therefore outlives the setup callback;
    // only the vector is held by reference.
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
      seen.push_back(req.method + " [" + req.get_header_value("Authorization") + "] [" + req.body + "]");
      res.set_content("{}", "application/json");
    };
    s.Post("/r", record);
    s.Put("/r", record);
    s.Get("/r", record);
    s.Delete("/r", record);
  });
  HttpClient client;
  struct Call {
    std::string method;
    std::optional<std::string> body;
    std::optional<BasicAuth> auth;
  };
  // The order matters: the GET would show a body left over from the first POST, and any later call
  // would show its credentials.
  const std::vector<Call> calls = {{"POST", "{\"a\":1}", BasicAuth{"user", "pw"}},
                                   {"GET", std::nullopt, std::nullopt},
                                   {"PUT", "{\"b\":2}", std::nullopt},
                                   {"DELETE", std::nullopt, std::nullopt},
                                   {"POST", "{}", std::nullopt}};
  for (const Call& call : calls) {
    // A new Request on each pass, so a leftover can only come from the client.
    Request request;
    request.method = call.method;
    request.url = server.url("/r");
    request.body = call.body;
    request.basicAuth = call.auth;
    EXPECT_EQ(client.Perform(request).status, 200) << call.method;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"POST [Basic dXNlcjpwdw==] [{\"a\":1}]", "GET [] []", "PUT [] [{\"b\":2}]",
                                            "DELETE [] []", "POST [] [{}]"}));
}

TEST(HttpClient, AnHttpErrorIsAnAnswerAndNoAnswerIsATransportError) {
  LoopbackServer<> server([](httplib::Server& s) {
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Far longer than the 200 ms timeout below. The fixture's destructor waits for this handler,
      // so the sleep also sets roughly how long the test lasts.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
  });
  HttpClient client;
  Request request;
  request.url = server.url("/missing");
  Response response = client.Perform(request);
  EXPECT_EQ(response.status, 404);
  // httplib answers 404 for unknown routes too; the body proves that this handler ran.
  EXPECT_EQ(response.body, "nope");

  request.url = server.url("/slow");
  request.timeoutMs = 200;
  EXPECT_THROW(client.Perform(request), TransportError);

  // Port 1 on loopback has no listener.
  request.url = "http://127.0.0.1:1/";
  EXPECT_THROW(client.Perform(request), TransportError);
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  HttpClient client;
  Request request;
  // This file exists on ordinary Unix systems, so a client that followed the scheme would return
  // content and not throw.
  request.url = "file:///etc/passwd";
  EXPECT_THROW(client.Perform(request), TransportError);
}

TEST(UrlCoding, EncodesReservedCharactersAndDecodesPercentEscapes) {
  // A space becomes %20 and not a plus, "é" is escaped as its two UTF-8 bytes, and the tilde is
  // unreserved and stays.
  EXPECT_EQ(UrlEncode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
  // A plus is not turned into a space, and escapes without two hex digits ("%zz", "%4" at the end)
  // pass through unchanged.
  EXPECT_EQ(UrlDecode("a%20b%2Fc+d%zz%4"), "a b/c+d%zz%4");
}

TEST(HttpClient, VerifiesServerCertificatesAgainstTheSystemStoreOrTheGivenCaFile) {
  qta::test::TempDir dir;
  const auto [cert, key] = qta::test::MakeLoopbackCertificate(dir);
  // A failure recorded inside the helper does not end this test by itself, so stop before the
  // server gets unusable paths.
  ASSERT_FALSE(::testing::Test::HasFailure());
  LoopbackServer<httplib::SSLServer> server(
      [](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
      },
      cert.c_str(), key.c_str());
  HttpClient client;
  Request request;
  request.url = server.url("/");
  EXPECT_THROW(client.Perform(request), TransportError);  // self-signed: not trusted by the system
  // A self-signed certificate is its own issuer, so it can serve as the CA file. The client that
  // just refused the server must accept it now.
  request.caFile = cert;
  EXPECT_EQ(client.Perform(request).body, "secure");
}

// The loopback server above drops empty headers while parsing, so this one reads the raw request.
TEST(HttpClient, SendsAHeaderWithAnEmptyValue) {
  qta::test::LoopbackListener listener(1);
  std::string raw;
  std::thread server([&] {
    int connection = accept(listener.fd(), nullptr, nullptr);
    char buffer[4096];
    // TCP may deliver the head in pieces, so read until the blank line that ends it, or until the
    // peer closes or an error occurs.
    while (raw.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      raw.append(buffer, static_cast<size_t>(n));
    }
    // An array and not a pointer, so that sizeof gives the length; the 1 taken off is the
    // terminating NUL.
    const char reply[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
    (void)!write(connection, reply, sizeof reply - 1);
    close(connection);
  });
  HttpClient client;
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  request.headers = {{"X-Empty", ""}};
  EXPECT_EQ(client.Perform(request).status, 204);
  // Join before looking at the raw text, since the thread writes to it without a lock.
  server.join();
  EXPECT_NE(raw.find("\r\nX-Empty:\r\n"), std::string::npos) << raw;
}

// A peer that answers every request on the listener with the given head, then streams filler until the client
// hangs up.
class OversizedPeer {
 public:
  explicit OversizedPeer(std::string head) : head_(std::move(head)), thread_([this] { Serve(); }) {}
  // Serve() waits for one connection, so a client must have connected before this runs, or join()
  // would not return.
  ~OversizedPeer() { thread_.join(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/"; }

 private:
  void Serve() {
    int connection = accept(listener_.fd(), nullptr, nullptr);
    char buffer[4096];
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string filler(64 * 1024, 'x');
    // With MSG_NOSIGNAL a client that hangs up makes send() fail; otherwise SIGPIPE would kill the
    // test process.
    bool open = send(connection, head_.data(), head_.size(), MSG_NOSIGNAL) > 0;
    // At most 1024 chunks of 64 KiB, 64 MiB in all: far over the 1 MiB cap, yet finite if the
    // client keeps reading.
    for (int i = 0; open && i < 1024; ++i) open = send(connection, filler.data(), filler.size(), MSG_NOSIGNAL) > 0;
    close(connection);
  }

  // Members are built in this order, and the thread must stay last: Serve() uses the listener and
  // the head at once.
  qta::test::LoopbackListener listener_{1};
  std::string head_;
  std::thread thread_;
};

TEST(HttpClient, RefusesRepliesOverTheCapAndStaysUsable) {
  LoopbackServer<> good([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  });
  HttpClient client;
  // The first head announces 2 GiB, so the length alone shows the excess; the second gives no
  // length, so the excess only shows as bytes arrive.
  const std::string announced = "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n";
  const std::string unannounced = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  for (const std::string& head : {announced, unannounced}) {
    SCOPED_TRACE(head);
    OversizedPeer peer(head);
    Request request;
    request.url = peer.url();
    // 1 << 20 is 1048576, the number in the expected message.
    request.maxReplyBytes = 1 << 20;
    qta::test::ExpectError([&] { client.Perform(request); }, "the reply is larger than 1048576 bytes");
    // Same client and same cap, now with a small reply: the aborted transfer must not spoil the
    // next one.
    request.url = good.url("/");
    EXPECT_EQ(client.Perform(request).body, "fine");
  }
}

TEST(HttpClient, TheCapComesFromTheDeploymentFile) {
  qta::test::TempDir dir;
  const std::string file = dir.file("qta-deployment.ini");
  // One megabyte counts as 1024 * 1024 = 1048576 bytes. The request below sets no cap of its own,
  // so the limit has to come from here.
  qta::test::WriteFile(file, "[http]\nmax_reply_mb = 1\n");
  setenv("QTA_DEPLOYMENT", file.c_str(), 1);
  HttpClient client;
  OversizedPeer peer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  Request request;
  request.url = peer.url();
  qta::test::ExpectError([&] { client.Perform(request); }, "the reply is larger than 1048576 bytes");
  // The environment belongs to the whole process, so later tests would otherwise see this file
  // too.
  unsetenv("QTA_DEPLOYMENT");
}

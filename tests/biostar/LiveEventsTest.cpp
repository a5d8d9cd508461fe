/*
 * Runs the client's live event channel against a simulator, from opening it and receiving pushes
 * to refusals, dropped sockets, TLS checks and a handshake that gets no reply. A typical test logs
 * in over REST, activates the channel with callbacks that record into a Received, waits until the
 * simulator has logged the session text, and then pushes. The callbacks run on another thread, so
 * the tests poll counters with WaitFor and lock the mutex before they read what was recorded.
 */
#include "biostar/QTA_API.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/biostar/SimFixture.h"

using biostar_test::ErrorOf;
using biostar_test::SimFixture;
using qta::Json;
using qta::TDM_QTAAPI;
using qta::TResponse;

namespace {

// What the callbacks saw; they run on the client's reader thread.
struct Received {
  // Guards both vectors: the reader thread appends to them while the test thread counts and reads.
  std::mutex mutex;
  std::vector<Json> events;
  std::vector<std::pair<int, std::string>> statuses;

  // The returned function keeps a pointer to this object, not a copy, so several activations can
  // record into the same vector.
  TDM_QTAAPI::TSocketEvent OnEvent() {
    return [this](Json event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    };
  }
  // Keeps the code next to the text, so a test can rebuild the expected message from whatever code
  // was reported.
  TDM_QTAAPI::TSocketConnectionStatus OnStatus() {
    return [this](int status, const std::string& text) {
      std::lock_guard lock(mutex);
      statuses.emplace_back(status, text);
    };
  }
  // Locks for the size alone, so WaitFor can poll it while events arrive. The mutex is not
  // recursive: a caller that already holds it must read the vector directly.
  size_t EventCount() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  size_t StatusCount() {
    std::lock_guard lock(mutex);
    return statuses.size();
  }
};

// Compared whole with the delivered event, so a member that was lost or rewritten on the way would
// show.
const Json kPunch = {{"id", "200"}, {"datetime", "2026-03-02T08:00:00.00Z"}, {"hint", "1"}};

// The simulator reads a channel's session text on its own thread, which a loaded machine may run late: a push
// sent before it did finds no channel. Once it has logged count of them it knows the channel, and a push, run
// on that thread too, finds it.
bool SessionTextsRead(SimFixture& sim, size_t count) {
  // The log covers the simulator's whole life, so count is the total of activations so far: a test
  // that activates twice waits for 1, then for 2.
  return qta::test::WaitFor([&] { return sim.RequestsTo("WS", "/wsapi").size() == count; });
}

}  // namespace

TEST(LiveEvents, ActivateSendsTheSessionStartsThePushAndDeliversEvents) {
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1");
  Received received;
  api.EventsActivate(false, "127.0.0.1", sim.wsPort(), received.OnEvent(), received.OnStatus());
  EXPECT_TRUE(api.EventsConnected());

  // ASSERT rather than EXPECT: the lines below index texts[0] and push to a channel that must
  // already be known.
  ASSERT_TRUE(SessionTextsRead(sim, 1));
  auto texts = sim.RequestsTo("WS", "/wsapi");
  EXPECT_EQ(texts[0]["body"], "bs-session-id=" + api.bs_session_id());
  auto start = sim.RequestsTo("POST", "/api/events/start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]["body"], "{}");
  EXPECT_EQ(start[0]["headers"]["bs-session-id"], api.bs_session_id());

  // The session text is sent before events/start, so the server knows the channel when it answers.
  EXPECT_EQ(sim.Push(kPunch), 1);
  // A different id lets the checks below tell the two events apart and prove that they arrive in
  // the order sent.
  Json second = kPunch;
  second["id"] = "201";
  EXPECT_EQ(sim.Push(second), 1);
  // Push returns how many channels it reached, not that a callback has run, so the events still
  // have to be waited for.
  ASSERT_TRUE(qta::test::WaitFor([&] { return received.EventCount() == 2; }));
  {
    // The channel is still open here and its thread could append, hence the lock around the reads.
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.events[0], kPunch);
    EXPECT_EQ(received.events[1]["id"], "201");
  }

  api.EventsDeactivate();
  EXPECT_FALSE(api.EventsConnected());
  EXPECT_EQ(sim.RequestsTo("POST", "/api/events/stop").size(), 1u);
  // The simulator may notice the closed socket a little later, so the push is repeated until it
  // reaches no channel.
  EXPECT_TRUE(qta::test::WaitFor([&] { return sim.Push(kPunch) == 0; }));
  api.EventsDeactivate();  // a second time: nothing to stop
  EXPECT_EQ(sim.RequestsTo("POST", "/api/events/stop").size(), 1u);
}

TEST(LiveEvents, ChannelWithoutALiveSessionGetsNothing) {
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1");
  // Logging out empties the client's session id, which is why the session text below ends right
  // after the equals sign.
  api.Logout(response);
  Received received;
  // events/start is refused with a 401 envelope, which the channel survives.
  api.EventsActivate(false, "127.0.0.1", sim.wsPort(), received.OnEvent());
  ASSERT_TRUE(SessionTextsRead(sim, 1));
  EXPECT_EQ(sim.RequestsTo("WS", "/wsapi").at(0)["body"], "bs-session-id=");
  // The text has been read by now, so 0 means that the channel was turned away for its session,
  // not that the push came too early.
  EXPECT_EQ(sim.Push(kPunch), 0);
  api.EventsDeactivate();
}

TEST(LiveEvents, ServerDropIsReportedAndDeactivateStillCleansUp) {
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1");
  Received received;
  api.EventsActivate(false, "127.0.0.1", sim.wsPort(), received.OnEvent(), received.OnStatus());
  ASSERT_EQ(sim.DropSockets(), 1);
  // The client learns of the drop on its own thread. The flag and the status callback are awaited
  // separately because neither is assumed to come first.
  ASSERT_TRUE(qta::test::WaitFor([&] { return !api.EventsConnected(); }));
  ASSERT_TRUE(qta::test::WaitFor([&] { return received.StatusCount() == 1; }));
  {
    std::lock_guard lock(received.mutex);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means
    // "begins with". The prefix uses the reported code, so the test does not depend on a
    // particular one.
    EXPECT_EQ(
        received.statuses[0].second.rfind("Disconnected (" + std::to_string(received.statuses[0].first) + ") ", 0), 0u)
        << received.statuses[0].second;
  }
  api.EventsDeactivate();
  // With the connection already gone, deactivating posts no stop, unlike the ordinary close in the
  // first test.
  EXPECT_TRUE(sim.RequestsTo("POST", "/api/events/stop").empty());

  // And the channel can be opened again.
  api.EventsActivate(false, "127.0.0.1", sim.wsPort(), received.OnEvent());
  // The text of the first activation is still in the log, so the second one makes two.
  ASSERT_TRUE(SessionTextsRead(sim, 2));
  EXPECT_EQ(sim.Push(kPunch), 1);
  ASSERT_TRUE(qta::test::WaitFor([&] { return received.EventCount() == 1; }));
}

TEST(LiveEvents, ConnectFailuresAndNonJsonTexts) {
  SimFixture sim;
  TDM_QTAAPI api;
  TResponse response;
  api.Login(response, false, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1");
  // The REST port speaks no WebSocket at /wsapi.
  std::string refused = ErrorOf([&] { api.EventsActivate(false, "127.0.0.1", sim.port(), nullptr); });
  EXPECT_EQ(refused.rfind("WebSocketClient Connection Error [StatusCode=", 0), 0u) << refused;
  EXPECT_FALSE(api.EventsConnected());

  Received received;
  api.EventsActivate(false, "127.0.0.1", sim.wsPort(), received.OnEvent(), received.OnStatus());
  ASSERT_TRUE(SessionTextsRead(sim, 1));
  // The text reaches the channel like any other push. It is the client that fails to parse it and
  // reports status -1.
  EXPECT_EQ(sim.PushRaw("<not json>"), 1);
  ASSERT_TRUE(qta::test::WaitFor([&] { return received.StatusCount() == 1; }));
  {
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.statuses[0].second.rfind("WebSocketClient Error [-1] ", 0), 0u) << received.statuses[0].second;
  }
  // The channel goes on.
  EXPECT_EQ(sim.Push(kPunch), 1);
  // A count of exactly one also shows that the unreadable text was not handed on as an event.
  ASSERT_TRUE(qta::test::WaitFor([&] { return received.EventCount() == 1; }));
  EXPECT_TRUE(api.EventsConnected());
  api.EventsDeactivate();
}

TEST(LiveEvents, TlsVerifiesTheServerCertificateForRestAndWebSocket) {
  qta::test::TempDir dir;
  // The helper returns paths and reports its own trouble as test failures, so the next line stops
  // before a simulator is started with unusable files.
  const auto [cert, key] = qta::test::MakeLoopbackCertificate(dir);
  ASSERT_FALSE(::testing::Test::HasFailure());
  SimFixture sim({"--cert", cert, "--key", key}, cert);

  // Has no caFile, so the simulator's certificate is unknown to it and both the REST call and the
  // WebSocket must refuse the connection.
  TDM_QTAAPI untrusting;
  TResponse response;
  EXPECT_THROW(
      untrusting.Login(response, true, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1"),
      qta::http::TransportError);
  std::string untrusted = ErrorOf([&] { untrusting.EventsActivate(true, "127.0.0.1", sim.wsPort(), nullptr); });
  EXPECT_EQ(untrusted.rfind("WebSocketClient Connection Error [StatusCode=", 0), 0u) << untrusted;

  TDM_QTAAPI api;
  // Set before Login; the one setting serves the REST calls and the WebSocket alike.
  api.caFile = cert;
  api.Login(response, true, "127.0.0.1", sim.port(), SimFixture::kLogin, SimFixture::kPassword, "1");
  EXPECT_TRUE(response.ok);
  // The certificate names 127.0.0.1 only: another name for the same host is refused.
  std::string wrongName = ErrorOf([&] { api.EventsActivate(true, "localhost", sim.wsPort(), nullptr); });
  EXPECT_EQ(wrongName.rfind("WebSocketClient Connection Error [StatusCode=", 0), 0u) << wrongName;

  Received received;
  api.EventsActivate(true, "127.0.0.1", sim.wsPort(), received.OnEvent());
  ASSERT_TRUE(SessionTextsRead(sim, 1));
  EXPECT_EQ(sim.Push(kPunch), 1);
  ASSERT_TRUE(qta::test::WaitFor([&] { return received.EventCount() == 1; }));
  api.EventsDeactivate();
  EXPECT_EQ(sim.RequestsTo("POST", "/api/events/stop").size(), 1u);
}

TEST(LiveEvents, APeerThatNeverAnswersTheHandshakeTimesOut) {
  // A listening socket that is never accepted from: the connect succeeds, the handshake gets no answer.
  qta::test::LoopbackListener listener;

  TDM_QTAAPI api;
  // Short, so the test ends quickly; the activation has to give up by itself because no reply will
  // come.
  api.timeout = std::chrono::milliseconds(300);
  std::string error =
      ErrorOf([&] { api.EventsActivate(false, "127.0.0.1", std::to_string(listener.port()), nullptr); });
  EXPECT_EQ(error.rfind("WebSocketClient Connection Error [StatusCode=", 0), 0u) << error;
  EXPECT_FALSE(api.EventsConnected());
}

/*
 * Drives the terminal client library against scripted loopback peers and against the faceid-sim
 * process. A peer accepts one connection on its own thread, so a test connects to it once, runs
 * its calls and closes the handle. A message on the wire is a four-byte big-endian length followed
 * by that many bytes of text. Whatever a script captures by reference is declared before the peer,
 * because the peer's destructor joins the thread that uses it.
 */
#include <gtest/gtest.h>

#include "tests/faceid/FaceIdWire.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using namespace qta::test;

TEST(FaceIdLibrary, FramesAreLengthPrefixedGbkBothWays) {
  std::string received;
  ScriptedPeer peer([&](int fd) {
    std::string header, body;
    if (!ReadBytes(fd, header, 4)) return;
    // The prefix counts GBK bytes, not characters: the command sent below has 28 characters, but 王
    // takes two bytes, so the length is 29.
    uint32_t length = ntohl(*reinterpret_cast<const uint32_t*>(header.data()));
    if (!ReadBytes(fd, body, length)) return;
    received = header + body;
    std::string reply = cp::FromUtf8("Return(result=\"success\" name=\"王\")", cp::CP_GBK);
    std::string frame = BigEndian(static_cast<uint32_t>(reply.size())) + reply;
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    ReadBytes(fd, body, 1);  // hold the connection until the client closes it
  });
  FaceIdHandle h = Connect(peer.port());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Exec(h, "GetEmployee(id=\"1\" name=\"王\")"), "Return(result=\"success\" name=\"王\")");
  FaceId_Close(h);
  const std::string command = cp::FromUtf8("GetEmployee(id=\"1\" name=\"王\")", cp::CP_GBK);
  EXPECT_EQ(received, BigEndian(static_cast<uint32_t>(command.size())) + command);
}

TEST(FaceIdLibrary, OnlyTheEmptySecretKeyIsAccepted) {
  ScriptedPeer peer([](int fd) {
    std::string byte;
    // Blocks until the client closes, which keeps the connection open during both key calls.
    ReadBytes(fd, byte, 1);
  });
  FaceIdHandle h = Connect(peer.port());
  ASSERT_NE(h, nullptr);
  // Here 0 means accepted and 1 refused, whereas FaceId_Execute reports failure with 0.
  EXPECT_EQ(FaceId_SetSecretKey(h, u""), 0);
  EXPECT_EQ(FaceId_SetSecretKey(h, u"secret"), 1);
  FaceId_Close(h);
}

// Each peer misbehaves after reading the request: the call fails instead of returning a partial reply.
TEST(FaceIdLibrary, BadRepliesFailTheCall) {
  const std::pair<const char*, std::function<void(int)>> cases[] = {
      {"oversized frame",
       [](int fd) {
         // The prefix claims one byte more than the limit, and only the seven bytes of "Return("
         // follow before the peer closes.
         std::string frame = BigEndian(FaceIdMaxFrameBytes + 1) + "Return(";
         send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
       }},
      {"closed without reply", [](int) {}},
      {"closed inside the length", [](int fd) { send(fd, "\0\0", 2, MSG_NOSIGNAL); }},
      {"empty reply",
       [](int fd) {
         // A length of zero is a complete frame without text; Exec maps a result of 0 to nullopt,
         // so it counts as a failed call.
         std::string frame = BigEndian(0);
         send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
       }},
  };
  for (const auto& [name, misbehaviour] : cases) {
    const auto& misbehave = misbehaviour;  // clang 14 cannot capture a structured binding
    ScriptedPeer peer([&](int fd) {
      std::string request;
      // Four bytes of prefix and 15 of ASCII text, which GBK leaves at one byte each. A different
      // command needs a different count here, or the peer waits for bytes that never come.
      if (!ReadBytes(fd, request, 4 + 15)) return;  // "GetEmployeeID()"
      misbehave(fd);
    });
    FaceIdHandle h = Connect(peer.port());
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(Exec(h, "GetEmployeeID()"), std::nullopt) << name;
    FaceId_Close(h);
  }
}

TEST(FaceIdLibrary, ConnectFailuresGiveNoHandle) {
  // Four ways to get no handle: a simulator started with --refuse, a host under the reserved
  // .invalid domain, port 0 and a null host.
  Simulator refusing("faceid-sim", {"--refuse"});
  EXPECT_EQ(Connect(refusing.port()), nullptr);
  EXPECT_EQ(Connect(refusing.port(), "no-such-host.invalid"), nullptr);
  EXPECT_EQ(Connect(0), nullptr);
  EXPECT_EQ(FaceId_Start(nullptr, 9922, 2), nullptr);
  // A null handle is a permitted argument: executing on it reports failure and closing it does
  // nothing harmful to the test.
  char16_t* reply = nullptr;
  EXPECT_EQ(FaceId_Execute(nullptr, u"GetEmployeeID()", &reply, 936), 0);
  FaceId_Close(nullptr);
}

/*
 * Exercises the terminal client TFaceID at two levels. The static helpers that clean values, read
 * replies and supply placeholder templates are tested directly; the connection and the command
 * builders run against a simulator process whose command log shows what was really sent. A
 * scripted peer provides a broken reply. Values pass through quoting on the way out, and replies
 * are split into attributes on the way back, so both directions are pinned to exact text.
 */
#include "common/FaceID.h"

#include <dirent.h>
#include <sys/stat.h>
#include <atomic>

#include <gtest/gtest.h>

#include "common/Encoding.h"
#include "platform/shell/CodePage.h"
#include "tests/faceid/FaceIdWire.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using namespace qta::test;

namespace {

// A simulated terminal with its command log, and a client connected to it.
class TerminalFixture : public ::testing::Test {
 protected:
  void SetUp() override { cp::EnsureUtf8Locale(); }
  // The connection is closed while the simulator is still there. A second Stop does no harm, so
  // tests may also stop the client themselves.
  void TearDown() override { client.Stop(); }

  Simulator& StartSim(std::vector<std::string> args = {}) {
    // The log option is added after the test's own arguments, so a test with special flags still
    // gets a log for Commands().
    args.insert(args.end(), {"--log", dir.file("commands.log")});
    sim.emplace("faceid-sim", args);
    return *sim;
  }
  void Connect() { client.Start("127.0.0.1", std::to_string(sim->port())); }
  // The command lines the simulator received, line breaks inside commands written as \r and \n.
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(dir.file("commands.log"));
    // A line counts once its line break is there; an unfinished last line is left out.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }

  TempDir dir;
  std::optional<Simulator> sim;
  TFaceID client;
};

// Counts the sockets of this process. Using fstatat follows the links in /proc/self/fd, and the
// directory's own descriptor is not a socket, so it does not disturb the count.
int OpenSockets() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISSOCK(st.st_mode)) ++count;
  }
  closedir(d);
  return count;
}

// Gives an expected command the same one-line form as the log, which is needed for templates that
// contain line breaks.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST_F(TerminalFixture, StartTwiceLeavesOneConnectionAndStopEndsIt) {
  StartSim();
  // Taken after the simulator has started, so that sockets the harness may hold are in the
  // baseline and the difference is the client's alone.
  const int before = OpenSockets();
  Connect();
  Connect();
  // The second start must release the first socket; otherwise the count would be two higher.
  EXPECT_EQ(OpenSockets(), before + 1);
  EXPECT_NE(client.Execute("GetEmployeeID()").find("result=\"success\""), std::string::npos);
  client.Stop();
  EXPECT_EQ(OpenSockets(), before);
  ExpectError([&] { client.Execute("GetEmployeeID()"); }, "ERROR FaceID: Device is not connected");
  client.Stop();  // nothing open: does nothing
}

// A refused connection and an unknown host share one message, while a port that is not a number is
// reported as such. The client stays disconnected after these failures.
TEST_F(TerminalFixture, UnreachableTerminalOrBadPortIsRefused) {
  StartSim({"--refuse"});
  ExpectError([&] { Connect(); }, "ERROR: Incorrect device IP address and/or communication port");
  ExpectError([&] { client.Start("no-such-host.invalid", "9922"); },
              "ERROR: Incorrect device IP address and/or communication port");
  ExpectError([&] { client.Start("127.0.0.1", "99x"); }, "'99x' is not a valid integer value");
  ExpectError([&] { client.Execute("GetEmployeeID()"); }, "ERROR FaceID: Device is not connected");
}

// The peer goes away within a reply, so the client must raise an error rather than hand over the
// part it got.
TEST_F(TerminalFixture, ReplyCutShortIsAnExecuteFailure) {
  StartSim({"--close-mid-reply"});
  Connect();
  ExpectError([&] { client.Execute("GetEmployeeID()"); }, "ERROR FaceID: Unable to execute the command");
}

TEST_F(TerminalFixture, ReplyComesBackUnchangedIncludingChineseText) {
  StartSim();
  Connect();
  client.Execute("SetEmployee(id=\"7\" name=\"王小明 Ana\" check_type=\"face\")");
  // The Chinese name makes the trip in the terminal's encoding and back to UTF-8, so an error in
  // either direction shows here.
  EXPECT_EQ(client.Execute("GetEmployee(id=\"7\")"),
            "Return(result=\"success\" id=\"7\" name=\"王小明 Ana\" check_type=\"face\")");
  // GBK has no "ñ": the command cannot be sent, and the connection stays usable.
  ExpectError([&] { client.Execute("SetEmployee(id=\"8\" name=\"Núñez\")"); },
              "ERROR FaceID: Unable to execute the command");
  // The reply proves two things: the connection still works, and employee 8 was not stored, not
  // even with a damaged name.
  EXPECT_EQ(client.Execute("GetEmployee(id=\"8\")"), "Return(result=\"failed\" reason=\"employee not found\")");
}

TEST(FaceIdPlaceholders, AreBase64OfTheGivenSizes) {
  const std::string& alg26 = TFaceID::PlaceholderTemplate("F710-Alg-26");
  const std::string& other = TFaceID::PlaceholderTemplate("F710-Alg-31");
  // Twelve lines of 72 characters plus line breaks are 888, and a last line of 12 without a break
  // makes 900. The 876 Base64 characters decode to 657 bytes less one for padding, so 656.
  EXPECT_EQ(alg26.size(), 900u);
  for (int line = 0; line < 12; ++line) EXPECT_EQ(alg26.substr(line * 74 + 72, 2), "\r\n") << line;
  EXPECT_EQ(alg26.find('\r', 12 * 74), std::string::npos);
  EXPECT_EQ(enc::Base64Decode(alg26).value().size(), 656u);
  EXPECT_EQ(other.size(), 1968u);
  EXPECT_EQ(other.find_first_of("\r\n"), std::string::npos);
  // 1968 characters in groups of four give 492 * 3 = 1476 bytes, so this one has no padding.
  EXPECT_EQ(enc::Base64Decode(other).value().size(), 1476u);
}

// The limit counts characters before cleaning, so a result can be shorter than 18: ten asterisks
// and "Ana Mari" fill the limit, and 8 characters remain. Spaces at the end are kept, and
// characters without an ASCII form become "?".
TEST(FaceIdCleanNickname, CutsThenRemovesSignsThenTransliterates) {
  cp::EnsureUtf8Locale();
  const std::pair<std::string, std::string> cases[] = {
      {"Ana (test) *", "Ana test "},
      {"Abcdefghijklmnopqrstuvwxy", "Abcdefghijklmnopqr"},  // 25 characters cut to 18
      {"**********Ana Maria Lopez", "Ana Mari"},            // cut first, then the signs go
      {"José Núñez", "Jose Nunez"},
      {"Zoë \"Boss\" id=\"1", "Zoe Boss id=1"},
      {"王小明", "???"},
      {"Çàéíòúüñ ÇÀÉÍÒÚÜÑ ab", "Caeiouun CAEIOUUN "},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(TFaceID::CleanNickname(name, 18), expected) << name;
}

// Whatever a value holds, its final form cannot end the value or the command; each form keeps what it may.
TEST(FaceIdQuotedValue, LeavesNothingThatEndsAValueOrTheCommand) {
  cp::EnsureUtf8Locale();
  struct Case {
    // The attribute decides the rules. Names are made ASCII; card_num keeps what GBK can hold;
    // face_data keeps its line breaks but loses tabs. Quotes and parentheses go from all of these,
    // and for names that has to follow the change to ASCII, because a curly quote only then
    // becomes a real one.
    std::string attribute, value, expected;
  };
  const Case cases[] = {
      {"name", "A\u201D password=\u201C1", "A password=1"},  // curly quotes become '"' when made ASCII
      {"name", "B\uFF02x\u201E\u00AB\u00BB", "Bx,,<<>>"},    // full-width quote gone; the others turn into signs
      {"name", std::string("Ana\0Lopez", 9), "Ana Lopez"},   // NUL would cut the command short
      {"name", "Ana\r\nLopez\t", "Ana  Lopez "},
      {"name", "Eva (boss) \uFF08x\uFF09", "Eva boss x"},
      {"name", "x=\"1\" y='2' `z`", "x=1 y=2 z"},
      {"name", "\xFF\xC3", "??"},  // not UTF-8
      {"start_time", "2026-01-02 03:04:05", "2026-01-02 03:04:05"},
      {"start_time", "1\") DeleteEmployee(id=\"2", "1 DeleteEmployeeid=2"},
      {"card_num", "\u738B\u00E9\U0001F600", "\u738B\u00E9?"},       // GBK has the first two, not the emoji
      {"face_data", "QUJD\r\nRA==\t\" x=(\"1", "QUJD\r\nRA== x=1"},  // line breaks stay in templates
  };
  for (const auto& c : cases) EXPECT_EQ(TFaceID::QuotedValue(c.attribute, c.value), c.expected) << c.value;
  // The command builder applies the same quoting, so callers can pass raw values.
  EXPECT_EQ(TFaceID::CommandText("GetRecord", {{"start_time", "a\"b"}, {"end_time", "c)"}}),
            "GetRecord(start_time=\"ab\" end_time=\"c\")");
}

// A plain search for name= would first hit the end of nickname, and one for id= could hit the
// value of name. Reading attribute by attribute avoids both.
TEST(FaceIdReplyAttributes, ReadsWholeAttributesOnceFromLeftToRight) {
  const std::string reply =
      "Return(result=\"success\" id=\"5\" nickname=\"x\" name=\"id=\" card_num=\"1\" note=\"a name=b\")";
  EXPECT_EQ(TFaceID::ReplyAttribute(reply, "name"), "id=");
  EXPECT_EQ(TFaceID::ReplyAttribute(reply, "id"), "5");
  EXPECT_EQ(TFaceID::ReplyAttribute(reply, "result"), "success");
  EXPECT_EQ(TFaceID::ReplyAttribute(reply, "password"), std::nullopt);
  EXPECT_EQ(TFaceID::ReplyAttribute("Return(name=\"cut", "name"), std::nullopt);
  // The text between the attributes is skipped. The last value has no closing quote: it is listed
  // but marked as not closed, while ReplyAttribute treats such a value as absent.
  const auto items = TFaceID::ReplyAttributes("Return(id=\"7\" junk id=\"8");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value, "7");
  EXPECT_TRUE(items[0].closed);
  EXPECT_EQ(items[1].value, "8");
  EXPECT_FALSE(items[1].closed);
}

// The last argument of ComandaNewEmployee selects face checking with 0, or number and password
// with 1, where the password is the user id. F710 models receive 18 placeholder templates and F810
// models none. In ComandaSetEmployee a card of just "0X" is sent as an empty card number.
TEST_F(TerminalFixture, BuildersSendTheExactCommands) {
  StartSim();
  Connect();
  // Every repeated piece starts with a space, so the expected texts either count it in or drop it
  // with substr(1).
  const std::string alg26 = Repeat(" face_data=\"" + TFaceID::PlaceholderTemplate("F710-Alg-26") + "\"", 18);
  const std::string alg31 = Repeat(" face_data=\"" + TFaceID::PlaceholderTemplate("F710-Alg-31") + "\"", 18);
  client.ComandaNewEmployee("F710-Alg-26", "202", "Ana (test) *", 0);
  client.ComandaNewEmployee("F710-Alg-31", "203", "Bo", 1);
  client.ComandaNewEmployee("F810-Alg-31", "204", "Cy", 0);
  client.ComandaNewEmployee("F810-Alg-26", "205", "Di", 1);
  client.ComandaSetEmployee("F710-Alg-26", "206", "Ed", "0X", "1234", "face", " face_data=\"QUJD\"");
  client.ComandaSetEmployee("F810-Alg-26", "207", "Fa", "0X1A", "", "card", "");
  const std::vector<std::string> expected = {
      "SetEmployee(id=\"202\" name=\"Ana test \" authority=\"0X11\" check_type=\"face\" " + alg26 + ")",
      "SetEmployee(id=\"203\" name=\"Bo\" authority=\"0X11\" check_type=\"num&password\"  password=\"203\"  " +
          alg31.substr(1) + ")",
      "SetEmployee(id=\"204\" name=\"Cy\" authority=\"0X11\" check_type=\"face\" )",
      "SetEmployee(id=\"205\" name=\"Di\" authority=\"0X11\" check_type=\"num&password\"  password=\"205\" )",
      ("SetEmployee(id=\"206\" name=\"Ed\" card_num=\"\" password=\"1234\" authority=\"0X11\" check_type=\"face\" "
       " face_data=\"QUJD\")"),
      "SetEmployee(id=\"207\" name=\"Fa\" card_num=\"0X1A\" password=\"\" authority=\"0X11\" check_type=\"card\" )",
  };
  auto sent = Commands();
  // Equal counts also show that connecting sends no command of its own. ASSERT keeps the loop
  // below from reading past the shorter list.
  ASSERT_EQ(sent.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sent[i], Escaped(expected[i])) << i;
}

// The update reads the employee first and writes the stored values back with the new name, since
// the caller passes just id and name. The returned text is the command that was sent, a line break
// and the terminal's reply.
TEST_F(TerminalFixture, UpdateKeepsCardPinCheckTypeAndFaces) {
  StartSim();
  Connect();
  client.Execute(
      "SetEmployee(id=\"9\" name=\"Old\" card_num=\"0X42\" password=\"77\" check_type=\"face\" "
      "face_data=\"AAAA\" face_data=\"BBBB\")");
  const std::string echo = client.ComandaUpdEmployee("9", "New *Name*");
  EXPECT_EQ(echo,
            "SetEmployee(id=\"9\" name=\"New Name\" card_number=\"0X42\" password=\"77\" authority=\"0X11\" "
            "check_type=\"face\"  face_data=\"AAAA\" face_data=\"BBBB\")\r\nReturn(result=\"success\")");
  EXPECT_EQ(client.Execute("GetEmployee(id=\"9\")"),
            "Return(result=\"success\" id=\"9\" name=\"New Name\" card_num=\"0X42\" password=\"77\" "
            "check_type=\"face\" authority=\"0X11\" face_data=\"AAAA\" face_data=\"BBBB\")");
}

TEST_F(TerminalFixture, UserIdThatIsNotADecimalNumberIsRefusedBeforeAnythingIsSent) {
  StartSim();
  Connect();
  // The third id would close the quoted value and add an attribute of its own; the last one shows
  // that surrounding spaces are not trimmed.
  for (const std::string id : {"", "12a", "1\" authority=\"0X0", "-5", " 7"}) {
    const std::string message = TFaceID::InvalidUserIdMessage(id);
    ExpectError([&] { client.ComandaNewEmployee("F710-Alg-26", id, "Ana", 0); }, message);
    ExpectError([&] { client.ComandaSetEmployee("F710-Alg-26", id, "Ana", "", "", "face", ""); }, message);
    ExpectError([&] { client.ComandaUpdEmployee(id, "Ana"); }, message);
  }
  // ComandaUpdEmployee starts with a read, so an empty log shows that the id is checked before
  // that read as well.
  EXPECT_TRUE(Commands().empty());
}

TEST(FaceIdDataFace, FillsInWhatTheTerminalDidNotReport) {
  // Not connected: the method works from the reply text it is given.
  TFaceID client;
  std::string card, password, check, faces;
  const std::string bare = "Return(result=\"success\" id=\"202\" name=\"Ana\")";
  client.DataFace_Llegeix("F810-Alg-31", bare, card, password, check, faces, 1, "202");
  EXPECT_EQ(card, "0Xffffffff");
  EXPECT_EQ(password, "202");
  EXPECT_EQ(check, "num&password");
  EXPECT_EQ(faces, Repeat(" face_data=\"" + TFaceID::PlaceholderTemplate("F810-Alg-31") + "\"", 18));

  // The same variables are passed again, still holding the first results. The password going from
  // "202" to empty shows that old contents are replaced.
  client.DataFace_Llegeix("F710-Alg-26", bare, card, password, check, faces, 0, "202");
  EXPECT_EQ(password, "");
  EXPECT_EQ(check, "face");
  EXPECT_EQ(faces, Repeat(" face_data=\"" + TFaceID::PlaceholderTemplate("F710-Alg-26") + "\"", 18));

  const std::string full =
      "Return(result=\"success\" id=\"5\" card_num=\"0X9\" password=\"11\" "
      "check_type=\"card\" face_data=\"AA\" face_data=\"BB\")";
  // The flag is 1 here, but what the terminal reported wins over the defaults that the flag
  // selects.
  client.DataFace_Llegeix("F710-Alg-26", full, card, password, check, faces, 1, "5");
  EXPECT_EQ(card, "0X9");
  EXPECT_EQ(password, "11");
  EXPECT_EQ(check, "card");
  // A reported run starts without a space, unlike the placeholder run above.
  EXPECT_EQ(faces, "face_data=\"AA\" face_data=\"BB\"");
}

// The quoted pieces are the run DataFace_Llegeix stores: at most 18 closed templates, each in the form a command
// carries. The pieces as received are the same run for a template quoting leaves alone, and another for any other.
TEST(FaceIdDataFace, ThePiecesOfTheRunAreTheRunTheClientStores) {
  // Exactly the limit. The case that uses it adds T18 as a nineteenth template, which must be
  // dropped.
  std::string eighteen;
  for (int i = 0; i < 18; ++i) eighteen += " face_data=\"T" + std::to_string(i) + "\"";
  const struct {
    std::string reply, run;
    // False where quoting changes a template: a tab, parentheses and an apostrophe disappear and a
    // byte that is not UTF-8 becomes "?", so the received form differs from the stored one. An
    // asterisk or tilde is left alone in face data.
    bool receivedAsStored;
  } cases[] = {
      {"Return(face_data=\"AA\r\nBB\" face_data=\"CC\")", "face_data=\"AA\r\nBB\" face_data=\"CC\"", true},
      {"Return(face_data=\"A*B~C\")", "face_data=\"A*B~C\"", true},
      // What no command may carry is left out, as when the run is written.
      {"Return(face_data=\"A\tB(C)'D*E\")", "face_data=\"ABCD*E\"", false},
      {"Return(face_data=\"A\xff\")", "face_data=\"A?\"", false},
      {"Return(" + eighteen + " face_data=\"T18\")", eighteen.substr(1), true},
      {"Return(face_data=\"AA\" face_data=\"BB)", "face_data=\"AA\"", true},
      {"Return(result=\"success\")", Repeat(" face_data=\"" + TFaceID::PlaceholderTemplate("F710-Alg-26") + "\"", 18),
       true},
  };
  for (const auto& c : cases) {
    std::string quoted, received, card, password, check, faces;
    TFaceID::EachFaceDataPiece("F710-Alg-26", c.reply, TFaceID::FaceForm::Quoted,
                               [&](std::string_view piece) { quoted += piece; });
    TFaceID::EachFaceDataPiece("F710-Alg-26", c.reply, TFaceID::FaceForm::AsReceived,
                               [&](std::string_view piece) { received += piece; });
    // The pieces are joined before comparing, so the test does not depend on where one piece ends
    // and the next begins.
    EXPECT_EQ(quoted, c.run) << c.reply;
    EXPECT_EQ(received == c.run, c.receivedAsStored) << c.reply;
    TFaceID().DataFace_Llegeix("F710-Alg-26", c.reply, card, password, check, faces, 0, "5");
    EXPECT_EQ(faces, c.run) << c.reply;
  }
}

// The employee's templates would be written back by the update, so a reply with a damaged one must
// stop it before the write; otherwise a cut template could replace a good one.
TEST(FaceIdUpdate, ATemplateWithoutItsClosingQuoteAbortsBeforeAnythingIsWritten) {
  // Changed in the peer's callback and read by the test body, hence atomic.
  std::atomic<int> requests = 0;
  ScriptedPeer peer([&](int fd) {
    std::string header, request;
    while (ReadBytes(fd, header, 4) &&
           ReadBytes(fd, request, ntohl(*reinterpret_cast<const uint32_t*>(header.data())))) {
      ++requests;
      // The quote after AAAA is missing, though the frame is complete: its length is right, so the
      // fault lies in the text and not in the transport.
      const std::string reply = "Return(result=\"success\" id=\"9\" face_data=\"AAAA)";
      const std::string frame = BigEndian(static_cast<uint32_t>(reply.size())) + reply;
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the test process.
      send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
  });
  TFaceID client;
  client.Start("127.0.0.1", std::to_string(peer.port()));
  ExpectError([&] { client.ComandaUpdEmployee("9", "Ana"); }, "Operation aborted");
  client.Stop();
  EXPECT_EQ(requests, 1);  // the GetEmployee only
}

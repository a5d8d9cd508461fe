// The log reader on files written byte by byte as a writer may leave them between two reads: a line whose end
// is not written yet, an entry of several lines, and a file read from inside an entry because of the bound.
#include <gtest/gtest.h>

#include <fstream>

#include "service/AppServiceMin.h"
#include "service/LogTail.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

std::string Stamped(int second, const std::string& text) {
  return LogTimestamp(EncodeDateTime({2026, 5, 4, second / 3600, second / 60 % 60, second % 60})) + " - " + text;
}

std::vector<std::string> Texts(const logs::LogTail::Read& read) {
  std::vector<std::string> texts;
  for (const logs::LogLine& line : read.lines) texts.push_back(line.text + (line.failure ? " [failure]" : ""));
  return texts;
}

class LogTailTest : public ::testing::Test {
 protected:
  void Append(const std::string& bytes) { std::ofstream(path, std::ios::app | std::ios::binary) << bytes; }

  test::TempDir dir;
  std::string path = dir.file("log_20260504.log");
};

TEST_F(LogTailTest, ALineWaitsForItsEndAndAnEntryKeepsItsFailure) {
  logs::LogTail tail(path, false, 1 << 20);
  EXPECT_FALSE(tail.ReadNew().exists);
  const std::string first = Stamped(36000, "Device ERROR: 10.0.0.1:9922 -> COMMUNITACTION ERROR -> refused");
  Append(first + "\r\nthe reply\r\n" + Stamped(36001, "END refresh-punch: (1)").substr(0, 10));
  logs::LogTail::Read read = tail.ReadNew();
  EXPECT_TRUE(read.exists);
  EXPECT_FALSE(read.restarted);
  EXPECT_EQ(Texts(read), (std::vector<std::string>{first + " [failure]", "the reply [failure]"}));
  EXPECT_EQ(read.lines[1].second, 36000);
  Append(Stamped(36001, "END refresh-punch: (1)").substr(10) + "\r\n");
  EXPECT_EQ(Texts(tail.ReadNew()), std::vector<std::string>{Stamped(36001, "END refresh-punch: (1)")});
  EXPECT_TRUE(tail.ReadNew().lines.empty());
}

TEST_F(LogTailTest, ABoundInsideAnEntryStartsAtTheNextWholeEntry) {
  const std::string last = Stamped(36002, "ERR: 7 is not a plain number");
  Append(Stamped(36000, "START refresh-punch: (1)") + "\r\n" + Stamped(36001, "ERROR PunchInsert_Error: report") +
         "\r\n" + std::string(200, 'x') + "\r\nits last line\r\n" + last + "\r\n");
  // The bound falls inside the entry's second line: its rest and its last line go on from what was not read.
  logs::LogTail tail(path, false, last.size() + 2 + 14 + 100);
  const logs::LogTail::Read read = tail.ReadNew();
  EXPECT_TRUE(read.cut);
  EXPECT_EQ(Texts(read), std::vector<std::string>{last + " [failure]"});

  // Read again from a start that falls inside the file's next growth: what came between is lost, and said so.
  Append(std::string(300, 'y') + "\r\n" + Stamped(36003, "END refresh-punch: (1)") + "\r\n");
  const logs::LogTail::Read grown = tail.ReadNew();
  EXPECT_TRUE(grown.cut);
  EXPECT_TRUE(grown.restarted);
  EXPECT_EQ(Texts(grown), std::vector<std::string>{Stamped(36003, "END refresh-punch: (1)")});
}

}  // namespace
}  // namespace qta

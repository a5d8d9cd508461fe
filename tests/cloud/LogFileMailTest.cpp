/*
 * Checks the steps that turn a log file into a mail body: accepting its name, decoding its bytes
 * to UTF-8 and wrapping its lines in HTML.
 */
#include "cloud/LogFileMail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qta::cloud;

TEST(LogFileMail, PlainFileNames) {
  for (const char* name : {"log_20250612.log", "error_20250612.log", "a..b", ".hidden", "name with space"})
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  // The last name is given its length because a plain literal would end at the zero byte.
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", "c:x", "/etc/passwd", std::string("a\0b", 3)})
    EXPECT_FALSE(IsPlainFileName(name)) << name;
}

// CR LF counts as one break, a lone CR or LF as one too; markup characters pass through unescaped.
TEST(LogFileMail, EveryLineEndsInABreakInsideOneParagraph) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "<p></p>"},
      {"one", "<p>one<br></p>"},
      {"one\r\ntwo\r\n", "<p>one<br>two<br></p>"},
      {"one\ntwo", "<p>one<br>two<br></p>"},
      {"one\rtwo\n\n", "<p>one<br>two<br><br></p>"},
      {"\"q\" \\ <b>", "<p>\"q\" \\ <b><br></p>"},
  };
  for (const auto& [text, html] : cases) EXPECT_EQ(HtmlParagraph(text), html) << text;
}

TEST(LogFileMail, AByteOrderMarkSelectsTheEncodingElseUtf8OrLatin1) {
  // The big-endian case holds the surrogate pair D83D DE00, which is U+1F600 and becomes four
  // UTF-8 bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xEF\xBB\xBFh\xC3\xA9", "h\xC3\xA9"},
      {std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
      {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "h\xF0\x9F\x98\x80"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(DecodeLogText(bytes), text);
}

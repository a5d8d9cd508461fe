/*
 * Checks Base64 and the UTF-8 helpers on exact bytes, including the inputs they must refuse with
 * an empty optional.
 */
#include "common/Encoding.h"

#include <gtest/gtest.h>

using namespace qta::enc;

TEST(Base64, RoundTripsEveryLengthAndSkipsLineBreaks) {
  std::string bytes;
  // Lengths 0 to 39 go through the three padding cases many times, and the step of 37 brings in
  // zero and bytes above 0x7F.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)).value(), bytes) << "length " << i;
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(Base64Encode("Ma"), "TWE=");
  EXPECT_EQ(Base64Decode("TW\r\nE=").value(), "Ma");
}

TEST(Base64, RejectsTextThatIsNotBase64) {
  // Missing padding is refused, not filled in.
  EXPECT_FALSE(Base64Decode("TWE"));
  EXPECT_FALSE(Base64Decode("T!E="));
}

TEST(Utf8, CountsAndCutsByCodePoint) {
  // Characters of 1, 2, 3, 4 and 1 bytes: 11 bytes but 5 code points.
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
  EXPECT_EQ(Utf8Length(text), 5u);
  EXPECT_EQ(Utf8Left(text, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf8Left(text, 4), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Left(text, 99), text);
  auto cps = Utf8ToCodePoints(text);
  ASSERT_TRUE(cps);
  EXPECT_EQ(*cps, std::u32string(U"a\u00e9\u4e2d\U0001F600z"));
  EXPECT_EQ(CodePointsToUtf8(*cps), text);
}

TEST(Utf8, RejectsInvalidSequences) {
  // In order: a cut sequence, an overlong zero, a surrogate, a value above U+10FFFF and a stray
  // continuation byte.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\x80"})
    EXPECT_FALSE(Utf8ToCodePoints(bad)) << bad;
}

/*
 * Pins the password scrambling of TCrypt: a text becomes two key characters per code, with random
 * filler from the rest of the pool around them. Decoding picks out the key characters and needs an
 * even number of them. Because the filler is random, the tests check length bounds, counts and
 * round trips rather than fixed outputs. The last test ties the secret helpers to the key in the
 * deployment file.
 */
#include "common/Crypt.h"

#include <gtest/gtest.h>

#include <set>

#include "common/Deployment.h"
#include "common/Encoding.h"
#include "tests/support/TestSupport.h"

using namespace qta;

namespace {

// Meets the key rules checked further down: 16 characters, no repeats, all from the pool.
const std::string kKey = "Q7mZp2Xk9WcR4tLe";

// Builds the 256 codes the scrambler accepts as one UTF-8 text. Codes from 0x80 up take two bytes
// each, so its byte length is larger than its code count.
std::string AllCodes() {
  std::u32string codes;
  for (char32_t c = 0; c <= 0xFF; ++c) codes += c;
  return enc::CodePointsToUtf8(codes);
}

// Filler contains no key character, so this count gives the number of code characters in a stored
// text.
size_t KeyCharacters(const std::string& text, const std::string& key) {
  size_t count = 0;
  for (char c : text) count += key.find(c) != std::string::npos;
  return count;
}

}  // namespace

TEST(Crypt, PoolIs64DistinctPrintableCharacters) {
  const std::string& pool = TCrypt::Pool();
  EXPECT_EQ(pool.size(), 64u);
  EXPECT_EQ(std::set<char>(pool.begin(), pool.end()).size(), 64u);
  for (char c : pool) EXPECT_TRUE(c > ' ' && c < 0x7F) << c;
  EXPECT_EQ(TCrypt::FailureMarker(), "\x01");
}

TEST(Crypt, RoundTripOfEveryCodeAndOfTheEmptyText) {
  for (const std::string& clear : {AllCodes(), std::string(), std::string("pässwörd"), std::string(1, '\0')}) {
    std::string stored = TCrypt::EncodePWDEx(clear, kKey, 0, 5);
    EXPECT_EQ(TCrypt::DecodePWDEx(stored, kKey), clear);
    for (char c : stored) EXPECT_NE(TCrypt::Pool().find(c), std::string::npos) << "not printable pool text";
  }
  // One code at a time, so that a failure names the code; in the long text above, the key has
  // already rotated for the later ones.
  for (char32_t c = 0; c <= 0xFF; ++c) {
    std::string one = enc::CodePointToUtf8(c);
    ASSERT_EQ(TCrypt::DecodePWDEx(TCrypt::EncodePWDEx(one, kKey, 0, 5), kKey), one) << static_cast<int>(c);
  }
}

// A code is written low half first: 0x41 gives 1, then 4. The key turns by one place between the
// two, so position 4 then holds what was at 3.
TEST(Crypt, TheCodePassFollowsTheRotatingKey) {
  // 'A' (0x41): key[1], then after one rotation position 4, which holds key[3].
  std::string stored = TCrypt::EncodePWDEx("A", kKey, 0, 0);
  std::string code;
  for (char c : stored) {
    if (kKey.find(c) != std::string::npos) code += c;
  }
  EXPECT_EQ(code, (std::string{kKey[1], kKey[3]}));
}

TEST(Crypt, StoredLengthStaysWithinTheBounds) {
  for (const std::string& clear : {std::string(), std::string("a"), std::string("secret!"), AllCodes()}) {
    size_t n = enc::Utf8Length(clear);
    for (int round = 0; round < 50; ++round) {
      std::string stored = TCrypt::EncodePWDEx(clear, kKey, 0, 5);
      // With bounds 0 and 5 the leading run has 1 to 5 characters and the run after each of the 2n
      // code characters has 0 to 4. The longest result is 5 + 2n + 4 * 2n = 10n + 5; for
      // "secret!", n is 7 and the range is 15 to 75.
      EXPECT_GE(stored.size(), 2 * n + 1);
      EXPECT_LE(stored.size(), 10 * n + 5);
      EXPECT_EQ(KeyCharacters(stored, kKey), 2 * n);
    }
  }
  std::string empty = TCrypt::EncodePWDEx("", kKey, 0, 5);
  EXPECT_GE(empty.size(), 1u);
  EXPECT_EQ(TCrypt::DecodePWDEx(empty, kKey), "");
}

TEST(Crypt, ScramblingIsRandomised) {
  EXPECT_NE(TCrypt::EncodePWDEx("same password", kKey, 0, 5), TCrypt::EncodePWDEx("same password", kKey, 0, 5));
}

// The four keys are one character short, with a repeat, with a character outside the pool, and
// empty. A bad key gives an empty text when encoding and the marker when decoding, not an
// exception.
TEST(Crypt, InvalidKeysAreRefused) {
  std::string repeated = kKey;
  repeated[5] = repeated[0];
  std::string outsidePool = kKey;
  outsidePool[7] = '!';
  for (const std::string& key : {kKey.substr(0, 15), repeated, outsidePool, std::string()}) {
    EXPECT_EQ(TCrypt::EncodePWDEx("abc", key, 0, 5), "") << key;
    EXPECT_EQ(TCrypt::DecodePWDEx(TCrypt::EncodePWDEx("abc", kKey, 0, 5), key), TCrypt::FailureMarker()) << key;
  }
}

TEST(Crypt, DecodingIgnoresFillerAndCountsKeyCharacters) {
  std::string stored = TCrypt::EncodePWDEx("hello", kKey, 0, 5);
  std::string padded;
  for (char c : stored) padded += std::string("!~ \xC3\xA9") + c;  // none of these is a key character
  padded += "xyz";
  EXPECT_EQ(TCrypt::DecodePWDEx(padded, kKey), "hello");
  // No key character at all means zero codes, a valid empty text. An odd count, as in the next two
  // checks, leaves half a code and yields the marker.
  EXPECT_EQ(TCrypt::DecodePWDEx("!!! XYZ 789 ~~~", "abcdefghijklmnop"), "");
  EXPECT_EQ(TCrypt::DecodePWDEx(std::string(1, kKey[0]), kKey), TCrypt::FailureMarker());
  EXPECT_EQ(TCrypt::DecodePWDEx(stored + kKey[2], kKey), TCrypt::FailureMarker());
}

TEST(Crypt, FillerBoundsAreSwappedAndClamped) {
  // MinV 7, MaxV 3 behaves as 3..7: a leading run of 4 to 7 and runs of 3 to 6 after each code character.
  for (int round = 0; round < 50; ++round) {
    // For one code this gives 4 + 2 + 2 * 3 = 12 characters at least and 7 + 2 + 2 * 6 = 21 at
    // most.
    std::string stored = TCrypt::EncodePWDEx("x", kKey, 7, 3);
    size_t first = stored.find_first_of(kKey);
    ASSERT_NE(first, std::string::npos);
    EXPECT_GE(first, 4u);
    EXPECT_LE(first, 7u);
    EXPECT_GE(stored.size(), 4u + 2 + 2 * 3);
    EXPECT_LE(stored.size(), 7u + 2 + 2 * 6);
    EXPECT_EQ(TCrypt::DecodePWDEx(stored, kKey), "x");
  }
  // MaxV 500 behaves as 100; runs longer than the filler set still decode.
  size_t longest = 0;
  for (int round = 0; round < 20; ++round) {
    // Filler comes from the 48 pool characters that are not in the key, so runs of 90 or more have
    // to repeat some of them.
    std::string stored = TCrypt::EncodePWDEx("ab", kKey, 90, 500);
    longest = std::max(longest, stored.size());
    EXPECT_GE(stored.size(), 91u + 4 + 4 * 90);
    EXPECT_LE(stored.size(), 100u + 4 + 4 * 99);
    EXPECT_EQ(TCrypt::DecodePWDEx(stored, kKey), "ab");
  }
  // Negative MinV is raised to 0.
  std::string stored = TCrypt::EncodePWDEx("q", kKey, -5, 1);
  // With bounds 0 and 1 nothing is left to chance: one leading character, two code characters and
  // empty runs after them.
  EXPECT_EQ(stored.size(), 1u + 2);
}

TEST(Crypt, CharactersAboveU00FFAreRefused) {
  try {
    TCrypt::EncodePWDEx("ok€", kKey, 0, 5);
    FAIL() << "nothing raised";
  } catch (const CryptError& e) {
    EXPECT_NE(std::string(e.what()).find("U+20AC"), std::string::npos) << e.what();
  }
  // A cut UTF-8 sequence has no code to scramble, so it raises the same error type as a code that
  // is too high.
  EXPECT_THROW(TCrypt::EncodePWDEx("bad \xC3", kKey, 0, 5), CryptError);
}

// Characters are drawn without putting them back, so asking for more than the source holds is an
// error, and drawing the full count gives a permutation. The count is in code points, not bytes.
TEST(Crypt, MakeRNDStringDrawsDistinctCharacters) {
  std::string drawn = TCrypt::MakeRNDString("abcdefgh", 8);
  EXPECT_EQ(std::set<char>(drawn.begin(), drawn.end()), (std::set<char>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_EQ(TCrypt::MakeRNDString("abc", 0), "");
  EXPECT_EQ(enc::Utf8Length(TCrypt::MakeRNDString("äöü", 2)), 2u);
  EXPECT_THROW(TCrypt::MakeRNDString("ab", 3), CryptError);
  std::set<std::string> orders;
  // Three characters have 3! = 6 orders. With equal chances, 100 draws miss one of them less than
  // once in a million runs.
  for (int i = 0; i < 100; ++i) orders.insert(TCrypt::MakeRNDString("abc", 3));
  EXPECT_EQ(orders.size(), 6u);  // every order turns up
}

TEST(Crypt, SecretsUseTheDeploymentKey) {
  qta::test::TestEnvironment env;
  std::string key = deployment::Get("crypt", "key");
  std::string stored = TCrypt::EncodeSecret("api-key-1");
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, key), "api-key-1");
  EXPECT_EQ(TCrypt::DecodeSecret(TCrypt::EncodePWDEx("x", key, 0, 5)), "x");
  // A deployment file with an unusable key is an error, not an empty stored secret.
  setenv("QTA_DEPLOYMENT", env.dir().file("bad.ini").c_str(), 1);
  // The key is looked up again at the next call, so switching the variable and writing this file
  // is enough to change it within the same process.
  qta::test::WriteFile(env.dir().file("bad.ini"), "[crypt]\nkey = short\n");
  try {
    TCrypt::EncodeSecret("x");
    FAIL() << "nothing raised";
  } catch (const DeploymentError& e) {
    EXPECT_NE(std::string(e.what()).find("[crypt] key"), std::string::npos) << e.what();
  }
}

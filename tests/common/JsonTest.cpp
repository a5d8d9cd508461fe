#include "common/Json.h"

#include <string>

#include <gtest/gtest.h>

namespace qta::json {
namespace {

std::string Nested(size_t depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); }

TEST(PeerJson, NestingIsCountedOutsideStringsOnly) {
  EXPECT_TRUE(NestsWithin(Nested(MaxPeerDepth, '[', ']')));
  EXPECT_FALSE(NestsWithin(Nested(MaxPeerDepth + 1, '[', ']')));
  EXPECT_FALSE(NestsWithin("{\"a\":" + Nested(MaxPeerDepth, '{', '}') + "}"));
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_TRUE(NestsWithin("[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]"));
  EXPECT_TRUE(NestsWithin(std::string(1000, ']')));
}

// Nested some hundred thousand deep, a reply would overflow the stack when it is copied or logged.
TEST(PeerJson, ParsesOfPeerRepliesRefuseDeepNesting) {
  const std::string deep = "{\"a\":" + Nested(100000, '[', ']') + "}";
  const Json parsed = ParseOrEmptyObject(deep);
  EXPECT_TRUE(parsed.is_object() && parsed.empty()) << parsed.type_name();
  EXPECT_EQ(ParseOrEmptyObject("{\"a\":[[1]]}")["a"][0][0], 1);
}

}  // namespace
}  // namespace qta::json

#pragma once
// Text encodings the clients share: Base64 (RFC 4648, OpenSSL underneath) and UTF-8 code-point helpers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qta::enc {

std::string Base64Encode(std::string_view bytes);
// Nothing when the text is not valid Base64 (line breaks are allowed and skipped).
std::optional<std::string> Base64Decode(std::string_view text);

// Code points of UTF-8 text; nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> Utf8ToCodePoints(std::string_view text);
std::string CodePointsToUtf8(std::u32string_view codePoints);
std::string CodePointToUtf8(char32_t codePoint);
// Number of code points (invalid bytes count one each).
size_t Utf8Length(std::string_view text);
// The first count code points, never cut inside a sequence.
std::string Utf8Left(std::string_view text, size_t count);
// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string Utf8Repaired(std::string_view text);

// The most of a peer's reply a log line or a report shows: a reply may be as large as the reply cap.
inline constexpr size_t ShownReplyBytes = 2000;
// The text as a log line shows it: whole up to maxBytes, else its start (never cut inside a sequence) followed
// by " ... (N bytes)".
std::string Bounded(std::string_view text, size_t maxBytes = ShownReplyBytes);

}  // namespace qta::enc

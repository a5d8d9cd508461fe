/*
 * Converts between bytes and Base64 through OpenSSL, and between UTF-8 and code points through the
 * platform's utf8 functions. The strict conversions return nothing on bad input, while the length,
 * cutting and repair functions step over an undecodable byte one at a time, so they get to the end
 * of any text.
 */
#include "common/Encoding.h"

#include <openssl/evp.h>

#include "platform/shell/Utf8.h"

namespace qta::enc {

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a terminating zero, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  // Line breaks are already gone here; what remains must be whole groups of four, padding
  // included.
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as data; take it back off.
  size_t padding = 0;
  // "QQ==" decodes to 3 bytes, and its two padding signs bring that down to the single byte "A".
  if (!clean.empty() && clean.back() == '=') ++padding;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(written) - padding);
  return out;
}

// All or nothing: one undecodable sequence discards the whole result.
std::optional<std::u32string> Utf8ToCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int length = 0;
    auto cp = utf8::DecodeAt(text, i, length);
    if (!cp) return std::nullopt;
    out += *cp;
    i += static_cast<size_t>(length);
  }
  return out;
}

std::string CodePointToUtf8(char32_t cp) {
  std::string out;
  utf8::Append(out, cp);
  return out;
}

std::string CodePointsToUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t cp : codePoints) utf8::Append(out, cp);
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    int length = 0;
    i += utf8::DecodeAt(text, i, length) ? static_cast<size_t>(length) : 1;
  }
  return count;
}

// The count is in characters, not bytes, and an undecodable byte counts as one; a shorter text
// comes back whole.
std::string Utf8Left(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t taken = 0; i < text.size() && taken < count; ++taken) {
    int length = 0;
    i += utf8::DecodeAt(text, i, length) ? static_cast<size_t>(length) : 1;
  }
  return std::string(text.substr(0, i));
}

std::string Utf8Repaired(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int length = 0;
    if (utf8::DecodeAt(text, i, length)) {
      out.append(text.substr(i, static_cast<size_t>(length)));
      i += static_cast<size_t>(length);
    } else {
      // Each undecodable byte gets its own replacement character, so the result can be longer than
      // the input.
      utf8::Append(out, U'\uFFFD');
      ++i;
    }
  }
  return out;
}

std::string Bounded(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where that character
  // starts: with maxBytes 2, "aé" (3 bytes) keeps only "a". The appended note comes on top of
  // maxBytes.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace qta::enc

#pragma once
// The product's one UTF-8 code-point encoder and decoder, for the modules that walk UTF-8 text themselves
// (the hive's name folding and UTF-16 values, the clients' text helpers).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qta::utf8 {

// Decodes the code point whose sequence starts at text[i] and sets length to the sequence's bytes; nothing
// when the bytes there are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> DecodeAt(std::string_view text, size_t i, int& length);

// Appends the UTF-8 form of the code point.
void Append(std::string& out, char32_t codePoint);

}  // namespace qta::utf8

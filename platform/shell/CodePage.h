#pragma once
// Code-page conversion through iconv: UTF-8 text to and from the Windows code pages the terminals and names
// use (936 = GBK on the terminal wire, 20127 = 7-bit ASCII with transliteration), and UTF-8 to and from the
// UTF-16 the terminal library's calls take.
//
// Transliteration to ASCII ("ú" -> "u") works only under a UTF-8 locale: every program calls
// setlocale(LC_ALL, "") at start (see EnsureUtf8Locale).

#include <stdexcept>
#include <string>
#include <string_view>

namespace qta::cp {

constexpr int CP_GBK = 936;
constexpr int CP_ASCII = 20127;
constexpr int CP_UTF8 = 65001;

// A text that cannot be converted (bytes that are not valid in the source encoding, an unknown code page).
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 to the code page. For 20127 a character without an ASCII form becomes "?" (the code page's default
// character); for the others a character the code page lacks is a ConversionError.
std::string FromUtf8(std::string_view text, int codePage);
// Code-page bytes to UTF-8; invalid bytes are a ConversionError.
std::string ToUtf8(std::string_view bytes, int codePage);
// The same; plain ASCII bytes become the result without a copy.
std::string ToUtf8(std::string&& bytes, int codePage);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Length of a null-terminated UTF-16 text.
size_t Utf16Length(const char16_t* text);

// setlocale(LC_ALL, ""), falling back to C.UTF-8 when that gives the C locale (a service may start without
// LANG), so that transliteration works.
void EnsureUtf8Locale();

}  // namespace qta::cp

/*
 * Compares bytes with fixed ASCII ranges instead of the locale-dependent character functions, so
 * results do not change with the locale, and the bytes of UTF-8 sequences, all 0x80 or above, pass
 * through Lower and Trim untouched.
 */
#include "common/Text.h"

#include <algorithm>

namespace qta::text {

bool IsPlainDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace qta::text

#pragma once
// Small text rules every module shares: the plain-decimal check for ids that go into terminal commands and
// settings key names, ASCII lower-casing for names compared without case, and trimming of blanks.

#include <string>
#include <string_view>

namespace qta::text {

// One or more of the digits 0-9 and nothing else (no sign, no blank, no other script's digits).
bool IsPlainDecimal(std::string_view text);
// A-Z lowered; every other byte, UTF-8 sequences included, unchanged.
std::string Lower(std::string_view text);
// Without the blanks at either end: spaces and control characters, as pasted values and hand-edited files
// carry them.
std::string_view Trim(std::string_view text);

}  // namespace qta::text

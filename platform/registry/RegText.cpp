// UTF-8 <-> UTF-16LE at the hive boundary, and the case folding of names.
#include <locale.h>
#include <clocale>
#include <cwctype>
#include <stdexcept>

#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Utf8.h"

namespace qta::reg {
namespace {

// Converts text between the form callers use and the forms the hive compares and stores. FoldName
// yields the upper-case key for look-ups, while Utf8ToRegSz and RegSzToUtf8 carry value text to
// and from UTF-16LE. Malformed input fares differently in each: folding keeps the raw byte,
// encoding throws, and decoding substitutes U+FFFD.
void AppendUnit(std::vector<uint8_t>& out, unsigned unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

// A fixed locale, so that every process folds names alike whatever its own locale is.
locale_t FoldingLocale() {
  // Built once, on the first call that needs it, and kept for the life of the process.
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return l ? l : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
  return locale;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++i;
      continue;
    }
    int length = 0;
    auto cp = utf8::DecodeAt(name, i, length);
    if (!cp) {
      folded += name[i];  // not UTF-8: compared byte for byte
      ++i;
      continue;
    }
    utf8::Append(folded, static_cast<char32_t>(towupper_l(static_cast<wint_t>(*cp), FoldingLocale())));
    i += static_cast<size_t>(length);
  }
  return folded;
}

std::vector<uint8_t> Utf8ToRegSz(std::string_view text) {
  std::vector<uint8_t> bytes;
  // Two output bytes per UTF-8 byte is the upper bound (ASCII doubles, four-byte sequences stay at
  // four), plus two for the terminator.
  bytes.reserve(text.size() * 2 + 2);
  for (size_t i = 0; i < text.size();) {
    int length = 0;
    auto decoded = utf8::DecodeAt(text, i, length);
    if (!decoded) throw std::invalid_argument("the text is not UTF-8");
    i += static_cast<size_t>(length);
    char32_t cp = *decoded;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the high ten bits give 0xD83D, the low ten 0xDE00.
      cp -= 0x10000;
      AppendUnit(bytes, 0xD800 | (cp >> 10));
      AppendUnit(bytes, 0xDC00 | (cp & 0x3FF));
    } else {
      AppendUnit(bytes, static_cast<unsigned>(cp));
    }
  }
  AppendUnit(bytes, 0);
  return bytes;
}

std::string RegSzToUtf8(const uint8_t* data, uint32_t size) {
  std::string text;
  text.reserve(size / 2);
  // An odd last byte is dropped, and a missing terminator is tolerated because the loop also ends
  // at the last whole unit.
  uint32_t units = size / 2;
  auto unit = [&](uint32_t k) { return static_cast<unsigned>(data[2 * k] | (data[2 * k + 1] << 8)); };
  for (uint32_t k = 0; k < units; ++k) {
    unsigned u = unit(k);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      utf8::Append(text, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      utf8::Append(text, 0xFFFD);
    } else {
      utf8::Append(text, u);
    }
  }
  return text;
}

}  // namespace qta::reg

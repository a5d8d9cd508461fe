// UTF-8 <-> UTF-16LE at the hive boundary, and the case folding of names.
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <stdexcept>

#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"

namespace qta::reg {
namespace {

// Decodes one code point at text[i]; -1 when the bytes there are not UTF-8.
long DecodeAt(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return -1;
  long cp = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr long kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += length;
  return cp;
}

void AppendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUnit(std::vector<uint8_t>& out, unsigned unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

// A fixed locale, so that every process folds names alike whatever its own locale is.
locale_t FoldingLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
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
    size_t start = i;
    long cp = DecodeAt(name, i);
    if (cp < 0) {
      folded += name[start];  // not UTF-8: compared byte for byte
      i = start + 1;
      continue;
    }
    AppendUtf8(folded, static_cast<long>(towupper_l(static_cast<wint_t>(cp), FoldingLocale())));
  }
  return folded;
}

std::vector<uint8_t> Utf8ToRegSz(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2 + 2);
  for (size_t i = 0; i < text.size();) {
    long cp = DecodeAt(text, i);
    if (cp < 0) throw std::invalid_argument("the text is not UTF-8");
    if (cp >= 0x10000) {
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
  uint32_t units = size / 2;
  auto unit = [&](uint32_t k) { return static_cast<unsigned>(data[2 * k] | (data[2 * k + 1] << 8)); };
  for (uint32_t k = 0; k < units; ++k) {
    unsigned u = unit(k);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      AppendUtf8(text, 0x10000 + ((static_cast<long>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(text, 0xFFFD);
    } else {
      AppendUtf8(text, u);
    }
  }
  return text;
}

}  // namespace qta::reg

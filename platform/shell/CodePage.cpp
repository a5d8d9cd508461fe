#include "platform/shell/CodePage.h"

#include <iconv.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>

#include <map>
#include <string>
#include <utility>

namespace qta::cp {
namespace {

const char* Utf16Name() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

const char* IconvName(int codePage) {
  switch (codePage) {
    case CP_GBK: return "GBK";
    case CP_ASCII: return "ASCII//TRANSLIT";
    case CP_UTF8: return "UTF-8";
  }
  throw ConversionError("Unsupported code page " + std::to_string(codePage));
}

// Opening a conversion loads its module every time, and a users run converts every name; so each thread keeps
// the few conversions it uses open, reset to their initial state before each use.
class OpenConversions {
 public:
  ~OpenConversions() {
    for (auto& [names, cd] : open_) iconv_close(cd);
  }
  iconv_t Get(const char* from, const char* to) {
    auto key = std::pair<std::string, std::string>(from, to);
    auto found = open_.find(key);
    if (found == open_.end()) {
      iconv_t cd = iconv_open(to, from);
      if (cd == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr): iconv's own failure value
        throw ConversionError(std::string("No conversion from ") + from + " to " + to);
      found = open_.emplace(std::move(key), cd).first;
    }
    iconv(found->second, nullptr, nullptr, nullptr, nullptr);
    return found->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

// Converts a whole buffer; an invalid or unconvertible sequence is an error (transliteration, where asked
// for in the target name, has already replaced what it can).
std::string Convert(std::string_view input, const char* from, const char* to) {
  thread_local OpenConversions conversions;
  iconv_t cd = conversions.Get(from, to);
  std::string out;
  out.resize(input.size() * 2 + 16);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t done = 0;
  for (;;) {
    char* dst = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t rc = iconv(cd, inLeft ? &in : nullptr, &inLeft, &dst, &outLeft);
    done = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    throw ConversionError(std::string("Text cannot be converted from ") + from + " to " + to);
  }
  out.resize(done);
  return out;
}

template <typename Char>
bool IsAscii(std::basic_string_view<Char> text) {
  return std::all_of(text.begin(), text.end(), [](Char c) { return static_cast<uint32_t>(c) < 0x80; });
}

}  // namespace

// Most texts are plain ASCII (base64 face data, numbers, dates, Latin names), which every code page here
// carries unchanged: they are copied instead of going through iconv.

std::string FromUtf8(std::string_view text, int codePage) {
  if (codePage == CP_UTF8 || (IsAscii(text) && IconvName(codePage))) return std::string(text);
  return Convert(text, "UTF-8", IconvName(codePage));
}

std::string ToUtf8(std::string_view bytes, int codePage) {
  if (IsAscii(bytes) && IconvName(codePage)) return std::string(bytes);
  if (codePage == CP_ASCII) return Convert(bytes, "ASCII", "UTF-8");
  return Convert(bytes, IconvName(codePage), "UTF-8");
}

std::string ToUtf8(std::string&& bytes, int codePage) {
  if (IsAscii(std::string_view(bytes)) && IconvName(codePage)) return std::move(bytes);
  return ToUtf8(std::string_view(bytes), codePage);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  if (IsAscii(text)) return {text.begin(), text.end()};
  std::string bytes = Convert(text, "UTF-8", Utf16Name());
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  if (IsAscii(text)) {
    std::string out(text.size(), '\0');
    std::transform(text.begin(), text.end(), out.begin(), [](char16_t c) { return static_cast<char>(c); });
    return out;
  }
  return Convert(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2), Utf16Name(), "UTF-8");
}

size_t Utf16Length(const char16_t* text) {
  size_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

void EnsureUtf8Locale() {
  const char* name = std::setlocale(LC_ALL, "");
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    std::setlocale(LC_ALL, "C.UTF-8");
}

}  // namespace qta::cp

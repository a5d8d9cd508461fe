/*
 * Converts between the typed text of the command line and the bytes kept in the registry.
 * ParseValue picks a converter by type name and raises BadValue when the text does not fit;
 * ShowValue goes the other way. Secrets are stored as plain REG_SZ and date-times as REG_BINARY,
 * so the stored type alone cannot name them: ShowValue also looks the value's name up in the
 * catalogue. Numbers are laid out byte by byte in little-endian order, which makes the stored form
 * independent of the machine.
 */
#include "tools/qta-reg/ValueText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Crypt.h"
#include "common/DateTime.h"
#include "common/SettingsKeys.h"
#include "platform/registry/Registry.h"

namespace qta::regtool {
namespace {

using namespace reg;

// The lowest byte comes first: 0x12345678 with size 4 gives 78 56 34 12. The size must not exceed
// 8, since a shift by 64 bits or more is undefined.
std::vector<uint8_t> LittleEndian(uint64_t bits, int size) {
  std::vector<uint8_t> bytes(size);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

uint64_t FromLittleEndian(const std::vector<uint8_t>& bytes) {
  uint64_t bits = 0;
  // Runs from the last byte to the first, so 78 56 34 12 grows as 0x12, 0x1234, 0x123456,
  // 0x12345678. The test comes before the decrement because an unsigned index never gets below 0.
  // Callers check for 4 or 8 bytes first.
  for (size_t i = bytes.size(); i-- > 0;) bits = (bits << 8) | bytes[i];
  return bits;
}

std::vector<uint8_t> Text(std::string_view text) {
  try {
    return Utf8ToRegSz(text);
  } catch (const std::invalid_argument&) {
    throw BadValue("the text is not UTF-8");
  }
}

std::vector<uint8_t> Dword(std::string_view text) {
  // The copy supplies the terminating zero that the strto functions need and a string_view does
  // not promise. errno is cleared because they set it on overflow but do not reset it.
  std::string digits(text);
  errno = 0;
  char* end = nullptr;
  bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  long long value = hex ? static_cast<long long>(std::strtoull(digits.c_str() + 2, &end, 16))
                        : std::strtoll(digits.c_str(), &end, 10);
  // Decimal takes the signed range and hex the full 32 bits: 4294967295 is refused, while
  // 0xFFFFFFFF is stored as FF FF FF FF and later shown as -1. Hex numbers from 2^63 up turn
  // negative in the cast, which is why hex also needs value >= 0.
  bool fits = hex ? value >= 0 && value <= 0xFFFFFFFFLL : value >= INT32_MIN && value <= INT32_MAX;
  // *end finds trailing characters, as in "12abc". The test for a leading space is needed because
  // strtoll would skip it silently.
  if (digits.empty() || errno != 0 || *end != '\0' || !fits || std::isspace(static_cast<unsigned char>(digits[0]))) {
    throw BadValue("a dword is a 32-bit signed decimal or 0x hex number, not \"" + digits + "\"");
  }
  return LittleEndian(static_cast<uint32_t>(value), 4);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> Binary(std::string_view text) {
  std::vector<uint8_t> bytes;
  // An odd length stops the loop from starting, so text[i + 1] is always inside the text. Empty
  // text is valid and gives an empty value.
  bool valid = text.size() % 2 == 0;
  for (size_t i = 0; valid && i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    valid = high >= 0 && low >= 0;
    // "1f" gives 1 * 16 + 15 = 31. For a wrong digit the byte is meaningless, but the loop ends
    // and the exception below discards the vector.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  if (!valid) throw BadValue("binary is an even number of hex digits, not \"" + std::string(text) + "\"");
  return bytes;
}

std::vector<uint8_t> DateTime(std::string_view text) {
  std::optional<TDateTime> value = ParseISO8601(text);
  if (!value) throw BadValue("a datetime is ISO 8601, yyyy-mm-ddThh:nn:ss, not \"" + std::string(text) + "\"");
  // Copies the bit pattern instead of converting the number, so the fraction that carries the time
  // of day survives. ShowValue reverses this with the same copy.
  uint64_t bits;
  std::memcpy(&bits, &*value, sizeof bits);
  return LittleEndian(bits, 8);
}

// Writes two digits for each byte, leading zero included (10 becomes "0a"), so that Binary can
// read the result back.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

}  // namespace

StoredValue ParseValue(std::string_view typeName, std::string_view text) {
  if (typeName == "sz") return {REG_SZ, Text(text)};
  if (typeName == "expand_sz") return {REG_EXPAND_SZ, Text(text)};
  if (typeName == "dword") return {REG_DWORD, Dword(text)};
  if (typeName == "binary") return {REG_BINARY, Binary(text)};
  if (typeName == "datetime") return {REG_BINARY, DateTime(text)};
  if (typeName == "secret") {
    // The scrambled text is what gets converted and stored. A CryptError becomes a BadValue, so
    // the user sees it as a problem with the given value, with exit status 2.
    try {
      return {REG_SZ, Text(TCrypt::EncodeSecret(text))};
    } catch (const CryptError& e) {
      throw BadValue(e.what());
    }
  }
  throw BadValue("unknown type \"" + std::string(typeName) + "\" (sz, expand_sz, dword, binary, datetime or secret)");
}

ShownValue ShowValue(std::string_view name, const StoredValue& value, bool reveal) {
  // A name the catalogue does not know is treated as ordinary text, so a secret stored under such
  // a name is listed as sz with its scrambled text.
  const keys::KeyInfo* info = keys::Find(name);
  keys::Form form = info ? info->form : keys::Form::Text;
  const auto size = static_cast<uint32_t>(value.bytes.size());
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::string text = RegSzToUtf8(value.bytes.data(), size);
      // Returns before the reveal test, so expand_sz text is shown as stored. ParseValue stores
      // secrets only as REG_SZ.
      if (value.type == REG_EXPAND_SZ) return {"expand_sz", text};
      if (reveal) return {"secret", TCrypt::DecodeSecret(text)};
      return {form == keys::Form::ScrambledText ? "secret" : "sz", text};
    }
    case REG_DWORD:
      // The cast to a signed number lets -1 come back as -1 and not as 4294967295. Any other
      // length leaves the switch and is shown as raw hex.
      if (size == 4) return {"dword", std::to_string(static_cast<int32_t>(FromLittleEndian(value.bytes)))};
      break;
    case REG_BINARY:
      // Both the catalogue and the length must agree. Eight bytes under another name, or a
      // date-time name with a different length, are shown as hex.
      if (form == keys::Form::DateTime && size == 8) {
        uint64_t bits = FromLittleEndian(value.bytes);
        TDateTime moment;
        std::memcpy(&moment, &bits, sizeof moment);
        return {"datetime", FormatDateTime("yyyy-mm-ddThh:nn:ss", moment)};
      }
      return {"binary", Hex(value.bytes)};
  }
  // Reached by unhandled types and by a REG_DWORD of the wrong length. The type number is shown,
  // so nothing stored is hidden from a listing.
  return {"type-" + std::to_string(value.type), Hex(value.bytes)};
}

}  // namespace qta::regtool

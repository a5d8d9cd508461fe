/*
 * Turns a terminal number and a work code, both given as text, into the name of a stored setting
 * and reads it. The lookups share WorkCodeKey, which takes the key-building function as a pointer
 * and gives no name for a malformed number; such input reads as empty text or 0.
 */
#include "common/WorkCodeKeys.h"

#include <charconv>
#include <optional>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "common/Text.h"

namespace qta {
namespace {

// Terminal numbers and work codes are written in plain decimal; any other text names no stored key.
std::optional<int> DecimalNumber(std::string_view text) {
  // A leading zero is refused because the key is rebuilt from the number: "07" would otherwise
  // read the key of 7. "0" alone passes, being a valid work code.
  if (!text::IsPlainDecimal(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int, such as "2147483648", is an error here, so it names no key.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

using KeyName = std::string (*)(int, int);

std::optional<std::string> WorkCodeKey(KeyName name, std::string_view device, std::string_view code) {
  auto n = DecimalNumber(device);
  auto c = DecimalNumber(code);
  if (!n || !c) return std::nullopt;
  return name(*n, *c);
}

std::string ReadText(KeyName name, std::string_view device, std::string_view code) {
  TAPIRegistry settings(App().AppSettingsFolder, true);
  auto key = WorkCodeKey(name, device, code);
  return key ? settings.ReadString(*key) : std::string();
}

}  // namespace

std::string TDeviceBlock::GetTnaKey_URL(std::string_view device, std::string_view code) {
  return ReadText(keys::TnaKeyUrl, device, code);
}

std::string TDeviceBlock::GetTnaKey_ID(std::string_view device, std::string_view code) {
  return ReadText(keys::TnaKeyId, device, code);
}

int TDeviceBlock::GetTnaKey_OBS(std::string_view device, std::string_view code) {
  TAPIRegistry settings(App().AppSettingsFolder, true);
  auto key = WorkCodeKey(keys::TnaKeyObservation, device, code);
  if (!key) return 0;
  return keys::IntegerOrDefault(settings, *key);  // missing, or stored in another form
}

}  // namespace qta

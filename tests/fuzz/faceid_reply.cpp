// Terminal replies as the users run and the punch collection read them, and the command values built from
// whatever text arrives: no reply may crash the walk, and no value may come out able to end its quotes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Encoding.h"
#include "common/FaceID.h"
#include "platform/shell/CodePage.h"

namespace {

bool IsQuoteLike(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'`' || c == U'(' || c == U')' || (c >= U'\u2018' && c <= U'\u201F') ||
         c == U'\uFF02' || c == U'\uFF08' || c == U'\uFF09' || (c < 0x20 && c != U'\r' && c != U'\n');
}

void RequireSafe(const std::string& value, bool face) {
  auto points = qta::enc::Utf8ToCodePoints(value);
  if (!points) std::abort();  // the final form is always UTF-8
  for (char32_t c : *points)
    if (IsQuoteLike(c) || (!face && (c == U'\r' || c == U'\n'))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qta::cp::EnsureUtf8Locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& item : qta::TFaceID::ReplyAttributes(text))
    if (item.closed && item.value.find('"') != std::string_view::npos) std::abort();
  (void)qta::TFaceID::ReplyAttribute(text, "name");

  std::string card, password, check, faces;
  qta::TFaceID terminal;
  terminal.DataFace_Llegeix("F710-Alg-26", text, card, password, check, faces, 1, "7");

  RequireSafe(qta::TFaceID::QuotedValue("name", text), false);
  RequireSafe(qta::TFaceID::QuotedValue("card_num", text), false);
  RequireSafe(qta::TFaceID::QuotedValue("face_data", text), true);
  RequireSafe(qta::TFaceID::CleanNickname(text, 18), false);
  return 0;
}

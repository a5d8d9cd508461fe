#include "settings/apiNetEncoding.h"

#include <stdexcept>

#include <QByteArray>
#include <QStringDecoder>

namespace qta {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

QString TAPINetEncoding::URLDecode(const QString& input) {
  // A "%" without two hex digits after it (the "%s" of a text meant for formatting) stays as it is; only the
  // real escapes are decoded.
  const QByteArray encoded = input.toUtf8();
  QByteArray decoded;
  decoded.reserve(encoded.size());
  qsizetype start = 0;
  for (qsizetype i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%' || i + 2 >= encoded.size() || !IsHex(encoded[i + 1]) || !IsHex(encoded[i + 2])) continue;
    decoded += encoded.mid(start, i - start);
    decoded += QByteArray::fromPercentEncoding(encoded.mid(i, 3));
    i += 2;
    start = i + 1;
  }
  decoded += encoded.mid(start);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(decoded);
  if (utf8.hasError()) throw std::runtime_error("Invalid URL encoded text");
  return text.replace("&#39;", "'");
}

}  // namespace qta

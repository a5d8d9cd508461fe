#include "settings/apiNetEncoding.h"

#include <stdexcept>

#include <QByteArray>
#include <QStringDecoder>

namespace qta {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

QString TAPINetEncoding::URLDecode(const QString& input) {
  const QByteArray encoded = input.toUtf8();
  for (qsizetype i = 0; i < encoded.size(); ++i)
    if (encoded[i] == '%' && (i + 2 >= encoded.size() || !IsHex(encoded[i + 1]) || !IsHex(encoded[i + 2])))
      throw std::runtime_error("Invalid URL encoded text");
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString decoded = utf8(QByteArray::fromPercentEncoding(encoded));
  if (utf8.hasError()) throw std::runtime_error("Invalid URL encoded text");
  return decoded.replace("&#39;", "'");
}

}  // namespace qta

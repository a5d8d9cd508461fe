#pragma once
// TAPINetEncoding: URL decoding of the upgrade texts the cloud service sends.

#include <QString>

namespace qta {

class TAPINetEncoding {
 public:
  // Percent-decodes input (UTF-8 underneath), then turns every "&#39;" into "'". Raises std::runtime_error when
  // a "%" is not followed by two hexadecimal digits or the decoded bytes are not UTF-8.
  static QString URLDecode(const QString& input);
};

}  // namespace qta

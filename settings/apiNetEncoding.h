#pragma once
// TAPINetEncoding: URL decoding of the upgrade texts the cloud service sends.

#include <QString>

namespace qta {

class TAPINetEncoding {
 public:
  // Percent-decodes input (UTF-8 underneath), then turns every "&#39;" into "'". A "%" not followed by two
  // hexadecimal digits is kept as it is; raises std::runtime_error when the decoded bytes are not UTF-8.
  static QString URLDecode(const QString& input);
};

}  // namespace qta

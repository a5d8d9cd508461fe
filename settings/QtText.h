// The program's text is UTF-8 std::string below the widgets and QString in them; these cross the line.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace qta {

inline std::string Std(const QString& text) { return text.toStdString(); }
inline QString QStr(const std::string& text) { return QString::fromStdString(text); }
// A name of the settings catalogue as the object name of the control bound to it.
inline QString QKey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace qta

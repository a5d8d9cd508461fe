// The program's text is UTF-8 std::string below the widgets and QString in them; these cross the line.
#pragma once

#include <string>

#include <QString>

namespace qta {

inline std::string Std(const QString& text) { return text.toStdString(); }
inline QString QStr(const std::string& text) { return QString::fromStdString(text); }

}  // namespace qta

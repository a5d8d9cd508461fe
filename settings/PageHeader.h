#pragma once
// The parts of a page header of the main window, alike on every page: the red, centred title and the flat
// buttons that lead to the other pages.

#include <QString>
#include <QStyle>

class QLabel;
class QToolButton;
class QWidget;

namespace qta {

// A title label named name, red, bold and centred, showing text as it is.
QLabel* PageTitle(QWidget* parent, const QString& name, const QString& text);
QToolButton* PageButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint);

}  // namespace qta

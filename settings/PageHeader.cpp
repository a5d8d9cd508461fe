/*
 * Builds the title label and the flat icon buttons of a page header and leaves placing them to the
 * caller.
 */
#include "settings/PageHeader.h"

#include <QLabel>
#include <QToolButton>

namespace qta {

QLabel* PageTitle(QWidget* parent, const QString& name, const QString& text) {
  auto* title = new QLabel(text, parent);
  title->setObjectName(name);
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet("color: red; font-weight: bold;");
  return title;
}

QToolButton* PageButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  // The icon comes from the parent's style, so parent must not be null here.
  button->setIcon(parent->style()->standardIcon(icon));
  button->setAutoRaise(true);
  button->setToolTip(hint);
  return button;
}

}  // namespace qta

/*
 * Judges each key press by the text it carries before the line edit handles it.
 */
#include "settings/EditNumeric.h"

#include <QKeyEvent>

namespace qta {

void TEditNumeric::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool typesCharacter = !typed.isEmpty() && typed[0].isPrint();
  const bool digit = typed.size() == 1 && typed[0] >= '0' && typed[0] <= '9';
  if (typesCharacter && !digit && event->key() != Qt::Key_Backspace) {
    // Accepting the event keeps the dropped key from travelling on to the parent widget.
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace qta

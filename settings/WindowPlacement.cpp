/*
 * Centres a dialog by its frame rectangle, because move() places the frame's corner, on the
 * owner's window or the dialog's screen.
 */
#include "settings/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

namespace qta {

void CentreOn(QWidget& dialog, QWidget* owner) {
  const QRect area = owner ? owner->window()->frameGeometry() : dialog.screen()->availableGeometry();
  QRect frame = dialog.frameGeometry();
  frame.moveCenter(area.center());
  dialog.move(frame.topLeft());
}

}  // namespace qta

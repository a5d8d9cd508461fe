#pragma once
// Placement helpers the dialogs share.

class QWidget;

namespace qta {

// Moves the dialog so that it stands centred on the owner's window (on its screen when there is no owner).
void CentreOn(QWidget& dialog, QWidget* owner);

}  // namespace qta

/*
 * Carries this list's selected label over to the linked list.
 */
#include "settings/ComboBoxInternalLink.h"

namespace qta {

// The QPointer is null if the caption was destroyed earlier, and deleting null does nothing.
TComboBoxInternalLink::~TComboBoxInternalLink() { delete etiqueta.data(); }

void TComboBoxInternalLink::ApplyLink() {
  if (!linked) return;
  if (currentText() != si_origen_diferent_de) {
    // A label that is not found gives index -1, which leaves the linked list locked with nothing
    // selected.
    linked->setCurrentIndex(linked->findText(llavors_desti));
    linked->setEnabled(false);
  } else {
    linked->setEnabled(true);
  }
}

}  // namespace qta

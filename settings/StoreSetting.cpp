/*
 * Runs the caller's write within one opening of the settings folder; an exception from either ends
 * here as a warning, so the caller simply goes on.
 */
#include "settings/StoreSetting.h"

#include <QWidget>

#include "common/APIRegistry.h"
#include "settings/DialogRunner.h"

namespace qta {

void StoreSetting(TDialogRunner& dialogs, QWidget* control, const std::function<void(TAPIRegistry&)>& write) {
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    write(reg);
  } catch (const std::exception& e) {
    dialogs.Message(control->window(), QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
  }
}

}  // namespace qta

#pragma once
// One write of the settings program: opens the settings folder for it, as every other writer of the settings
// does, and shows a failure as a message on the control's window instead of losing it.

#include <functional>

class QWidget;

namespace qta {

class TAPIRegistry;
class TDialogRunner;

void StoreSetting(TDialogRunner& dialogs, QWidget* control, const std::function<void(TAPIRegistry&)>& write);

}  // namespace qta

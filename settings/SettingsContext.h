#pragma once
// TSettingsContext: what the settings program owns for its whole life, created in the start-up order (helpers
// module, then the peer worker with the Factorial, cloud, terminal and BioStar clients) and handed by reference
// to the forms, together with the dialog runner that shows their modal dialogs and messages. The forms reach a
// client only through a request to the worker.

#include "common/Comuns.h"
#include "settings/DialogRunner.h"
#include "settings/PeerWorker.h"

namespace qta {

struct TSettingsContext {
  explicit TSettingsContext(TDialogRunner& dialogs) : Dialogs(dialogs) {}
  TSettingsContext(const TSettingsContext&) = delete;
  TSettingsContext& operator=(const TSettingsContext&) = delete;

  // Declaration order is construction order.
  TDM_Comuns DM_Comuns;
  TPeerWorker Peers;
  TDialogRunner& Dialogs;
};

}  // namespace qta

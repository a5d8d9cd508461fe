#pragma once
// TSettingsContext: the modules the settings program owns for its whole life, created in the start-up order
// (helpers module, Factorial client, cloud client) and handed by reference to the forms, together with the
// dialog runner that shows their modal dialogs and messages.

#include "cloud/apiNorvaneKeepAlive.h"
#include "common/Comuns.h"
#include "common/apiFACTORIAL.h"
#include "settings/DialogRunner.h"

namespace qta {

struct TSettingsContext {
  explicit TSettingsContext(TDialogRunner& dialogs) : Dialogs(dialogs) {}
  TSettingsContext(const TSettingsContext&) = delete;
  TSettingsContext& operator=(const TSettingsContext&) = delete;

  // Declaration order is construction order.
  TDM_Comuns DM_Comuns;
  TDM_apiFACTORIAL DM_apiFACTORIAL;
  TDM_apiNorvaneKeepAlive DM_apiNorvaneKeepAlive;
  TDialogRunner& Dialogs;
};

}  // namespace qta

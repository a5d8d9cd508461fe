#include "settings/Main.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/SettingsContext.h"

namespace qta {

TFMain::TFMain(TSettingsContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("FMain");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FAppConfig = new TFAppConfig(context_, this);
  layout->addWidget(FAppConfig);
  FormCreate();
}

void TFMain::FormCreate() {
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters FACTORIAL T&&A Service >>", 1,
                  AppKind::Settings);
  FAppConfig->Inicialitzar(this, false, 550, 605, [this](QObject* sender) { ShowSettingsOnAccess(sender); });
  FAppConfig->API_FieldCombobox(QString::fromUtf8(keys::HanvonId), "Factorial Id. to Hanvon Device", "id",
                                "id;company_identifier");
  FAppConfig->API_Multi_IPPort("hanvon", "Hanvon Devices",
                               "F710-Alg-26;F710-Alg-31;F810-Alg-26;F810-Alg-31;F910-Alg-26;F910-Alg-31", true);
  FAppConfig->API_Multi_OAuth2("factorial", "Multi-Account Access API FACTORIAL (OAuth2)",
                               QString::fromStdString(deployment::Get("factorial", "base_url")), false);
  FAppConfig->TimerPeriodically_Afegir(QString::fromUtf8(keys::TaskRefreshPunch), "Refresh punch", 0, 30, false, "",
                                       false, 0, 0);
  FAppConfig->TimerPeriodically_Afegir(QString::fromUtf8(keys::TaskRefreshUsers), "Refresh users", 2, 0, false, "",
                                       false, 0, 0);
  FAppConfig->VisualitzarSettings(false, false);
  FAppConfig->Btn_ServiceClick(nullptr);
}

void TFMain::ShowSettingsOnAccess(QObject*) { FAppConfig->VisualitzarSettings(false, false); }

void TFMain::closeEvent(QCloseEvent* event) {
  try {
    FAppConfig->Tancar(this, true);
  } catch (const std::exception& e) {
    context_.Dialogs.Message(this, QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
  }
  event->accept();
}

}  // namespace qta

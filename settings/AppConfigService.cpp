// The service panel of TFAppConfig: the state of the product's service and the button that creates, starts or
// stops it on the worker thread.
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "Generics/ServiceManager.h"
#include "common/APIRegistry.h"
#include "settings/AppConfig.h"

namespace qta {

namespace {

struct TStateTexts {
  const char* status;
  const char* text;
};

TStateTexts TextsOf(TServiceState state) {
  switch (state) {
    case TServiceState::ssStopped: return {"Stopped", " service has been stopped."};
    case TServiceState::ssStartPending: return {"Start Pending", " service is pending to start."};
    case TServiceState::ssStopPending: return {"Stop Pending", " service is pending to stop."};
    case TServiceState::ssRunning: return {"Running", " service has been started."};
    case TServiceState::ssContinuePending: return {"Continue Pending", " service is still pending."};
    case TServiceState::ssPausePending: return {"Pause Pending", " service is pending to pause."};
    case TServiceState::ssPaused: return {"Paused", " service is paused."};
  }
  return {"", ""};
}

}  // namespace

void TFAppConfig::Btn_ServiceClick(QObject* sender) {
  // A click while an action runs would start a second one; the disabled button normally prevents it.
  if (sender && worker_) return;
  AIndicator_ActualitzarServei->hide();
  AIndicator_ActualitzarServei->setEnabled(false);
  Btn_Service->setEnabled(true);
  TServiceManager manager;
  TServiceInfo* service = nullptr;
  try {
    manager.SetActive(true);
    service = &manager.GetServiceByName(App().AppServiceName);
  } catch (const std::exception&) {
    service = nullptr;
  }
  if (!service) {
    if (sender) {
      StartServiceAction("create");
    } else {
      ShowServiceState("Not Exist", " service not created.");
      Btn_Service->setText("Create");
      SetPanelsEnabled(true);
    }
    return;
  }
  const TServiceState state = service->State();
  if (sender && state == TServiceState::ssStopped) StartServiceAction("start");
  if (sender && state == TServiceState::ssRunning) StartServiceAction("stop");
  const TStateTexts texts = TextsOf(state);
  ShowServiceState(texts.status, texts.text);
  const bool running = state == TServiceState::ssRunning;
  Btn_Service->setText(running ? "Stop" : "Start");
  SetPanelsEnabled(!running);
}

void TFAppConfig::ShowServiceState(const QString& status, const QString& text) {
  E_Service_Status->setText(status);
  E_Service->setText(QString::fromStdString(App().AppCode) + text);
}

void TFAppConfig::SetPanelsEnabled(bool enabled) {
  for (QFrame* panel : lbiSettings_) panel->setEnabled(enabled);
}

void TFAppConfig::StartServiceAction(const std::string& accio) {
  AIndicator_ActualitzarServei->show();
  AIndicator_ActualitzarServei->setEnabled(true);
  Btn_Service->setEnabled(false);
  // The worker's end arrives on its own thread; the panel is refreshed on this one.
  worker_ = std::make_unique<TThreadGestioServei>(accio, [this](TThreadGestioServei&) {
    QMetaObject::invokeMethod(
        this, [this] { ServiceActionDone(); }, Qt::QueuedConnection);
  });
}

void TFAppConfig::ServiceActionDone() {
  worker_.reset();
  Btn_ServiceClick(nullptr);
  emit ServiceActionFinished();
}

}  // namespace qta

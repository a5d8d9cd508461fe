// The service panel of TFAppConfig: the state of the product's service and the button that creates, starts or
// stops it on the worker thread. The panel shows the live state: it refreshes itself while shown and after each
// action, and a click does what the caption said only when the live state still calls for it (a service started
// elsewhere is not stopped by a click on "Start"; the panel then shows it running).
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "Generics/ServiceManager.h"
#include "common/APIRegistry.h"
#include "platform/service/ServiceControl.h"
#include "settings/AppConfig.h"
#include "settings/SettingsContext.h"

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
  // A click while an action runs would start a second one; the disabled button normally prevents it. A refresh
  // then would enable the button before the action's end.
  if (worker_) return;
  const QString offered = Btn_Service->text();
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
    if (sender && offered == "Create") {
      StartServiceAction("create");
    } else {
      ShowServiceState("Not Exist", " service not created.");
      Btn_Service->setText("Create");
      SetPanelsEnabled(true);
    }
    return;
  }
  TServiceState state = TServiceState::ssStopped;
  try {
    state = service->State();
  } catch (const std::exception& e) {
    ShowServiceState("Unknown", QString(" service state unknown: ") + e.what());
    Btn_Service->setEnabled(false);
    return;
  }
  if (sender && state == TServiceState::ssStopped && offered == "Start") StartServiceAction("start");
  if (sender && state == TServiceState::ssRunning && offered == "Stop") StartServiceAction("stop");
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
  const std::string accio = worker_->accio;
  const std::string failure = worker_->FatalException();
  worker_.reset();
  Btn_ServiceClick(nullptr);
  // A start that did not leave the service running says why, as the service-control layer recorded it.
  std::string reason;
  if (accio == "start" && E_Service_Status->text() != "Running") {
    reason = svc::StartFailureReason(App().AppServiceName);
    if (reason.empty()) reason = failure.empty() ? "the service did not stay running" : failure;
  } else {
    reason = failure;
  }
  if (!reason.empty())
    context_.Dialogs.Message(window(), QString::fromStdString("The service could not " + accio + ": " + reason),
                             TDialogRunner::TMessageKind::Warning);
  emit ServiceActionFinished();
}

void TFAppConfig::StartServiceRefresh() {
  auto* refresh = new QTimer(this);
  refresh->setObjectName("T_ServiceRefresh");
  refresh->setInterval(ServiceRefreshMs);
  // Only while the panel is on screen; an action under way refreshes it at its end.
  connect(refresh, &QTimer::timeout, this, [this] {
    if (P_service->isVisible() && App().AppHasService) Btn_ServiceClick(nullptr);
  });
  refresh->start();
}

}  // namespace qta

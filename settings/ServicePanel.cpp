/*
 * Shows the state of the program's service and lets the user create, start or stop it from one
 * button. Btn_ServiceClick is the centre: with a sender it is a click and may begin an action,
 * with null it only brings the texts, the button and the settings panels up to date. StartAction
 * hands an action to a worker thread, whose end comes back as ActionThreadEnded and runs
 * ActionDone on the panel's thread. worker_ marks an action under way; while it is set, clicks and
 * timer refreshes return at once, so ActionDone clears it before it refreshes.
 */
#include "settings/ServicePanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "Generics/ServiceManager.h"
#include "common/APIRegistry.h"
#include "platform/service/ServiceControl.h"
#include "settings/DialogRunner.h"
#include "settings/PanelList.h"

namespace qta {

namespace {

// text starts with a space because ShowState puts it straight after the application's code.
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
  // Reached only by a value outside the enumerators; both texts are then empty.
  return {"", ""};
}

QLineEdit* ServiceText(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit("---", parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setEnabled(false);
  QFont font = edit->font();
  font.setPixelSize(11);
  edit->setFont(font);
  return edit;
}

}  // namespace

TServicePanel::TServicePanel(TDialogRunner& dialogs, TPanelList& panels, QWidget* parent)
    : QFrame(parent), dialogs_(dialogs), panels_(panels) {
  setObjectName("P_service");
  setFixedHeight(48);
  auto* service = new QHBoxLayout(this);
  service->setContentsMargins(16, 6, 16, 6);
  Img_Service = new QLabel(this);
  Img_Service->setObjectName("Img_Service");
  Img_Service->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  Img_Service->setToolTip("<dbl-click> to upgrade App");
  Img_Service->installEventFilter(this);
  E_Service = ServiceText(this, "E_Service");
  E_Service_Status = ServiceText(this, "E_Service_Status");
  E_Service_Status->setFixedWidth(110);
  Btn_Service = new QPushButton("Start", this);
  Btn_Service->setObjectName("Btn_Service");
  Btn_Service->setFixedWidth(80);
  AIndicator_ActualitzarServei = new QProgressBar(this);
  AIndicator_ActualitzarServei->setObjectName("AIndicator_ActualitzarServei");
  AIndicator_ActualitzarServei->setRange(0, 0);  // busy, no progress figure
  AIndicator_ActualitzarServei->setFixedSize(36, 12);
  AIndicator_ActualitzarServei->setTextVisible(false);
  AIndicator_ActualitzarServei->hide();
  service->addWidget(Img_Service);
  service->addWidget(E_Service, 1);
  service->addWidget(E_Service_Status);
  service->addWidget(AIndicator_ActualitzarServei);
  service->addWidget(Btn_Service);
  connect(Btn_Service, &QPushButton::clicked, this, [this] { Btn_ServiceClick(Btn_Service); });
  // Queued, because the signal is emitted from the worker's thread: ActionDone touches widgets,
  // waits for that thread and destroys worker_, none of which may happen on it. The delay also
  // lets StartAction finish assigning worker_.
  connect(this, &TServicePanel::ActionThreadEnded, this, &TServicePanel::ActionDone, Qt::QueuedConnection);
  StartRefresh();
}

TServicePanel::~TServicePanel() = default;

bool TServicePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Img_Service && event->type() == QEvent::MouseButtonDblClick) {
    emit UpgradeAsked(Img_Service);
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void TServicePanel::Btn_ServiceClick(QObject* sender) {
  // A click while an action runs would start a second one; the disabled button normally prevents it. A refresh
  // then would enable the button before the action's end.
  if (worker_) return;
  // Read before anything below changes it: an action starts only if the button offered it and the
  // state still fits. If the button says "Start" but the service has come up meanwhile, the click
  // only turns it into "Stop".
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
      StartAction("create");
    } else {
      ShowState("Not Exist", " service not created.");
      Btn_Service->setText("Create");
      panels_.SetEnabled(true);
    }
    return;
  }
  TServiceState state = TServiceState::ssStopped;
  try {
    state = service->State();
  } catch (const std::exception& e) {
    ShowState("Unknown", QString(" service state unknown: ") + e.what());
    // Lasts until the next refresh, which enables the button above before it asks for the state
    // again.
    Btn_Service->setEnabled(false);
    return;
  }
  if (sender && state == TServiceState::ssStopped && offered == "Start") StartAction("start");
  if (sender && state == TServiceState::ssRunning && offered == "Stop") StartAction("stop");
  const TStateTexts texts = TextsOf(state);
  ShowState(texts.status, texts.text);
  const bool running = state == TServiceState::ssRunning;
  // Every state but running offers "Start", pending and paused too, but a click acts only on a
  // stopped service.
  Btn_Service->setText(running ? "Stop" : "Start");
  // The settings panels are disabled while the service runs and enabled in the other known states.
  panels_.SetEnabled(!running);
}

void TServicePanel::ShowState(const QString& status, const QString& text) {
  E_Service_Status->setText(status);
  E_Service->setText(QString::fromStdString(App().AppCode) + text);
}

void TServicePanel::StartAction(const std::string& accio) {
  AIndicator_ActualitzarServei->show();
  AIndicator_ActualitzarServei->setEnabled(true);
  // Comes after Btn_ServiceClick has enabled the button; it then stays off until ActionDone
  // refreshes the panel.
  Btn_Service->setEnabled(false);
  // The worker's end arrives on its own thread; the panel is refreshed on this one.
  worker_ = std::make_unique<TThreadGestioServei>(accio, [this](TThreadGestioServei&) { emit ActionThreadEnded(); });
}

void TServicePanel::ActionDone() {
  worker_->WaitFor();  // what the action's thread wrote is read once it has ended
  // Copied out, since worker_ has to be gone before the refresh; with it set, Btn_ServiceClick
  // would return and the status tested below would be an old one.
  const std::string accio = worker_->accio;
  const std::string failure = worker_->FatalException();
  worker_.reset();
  Btn_ServiceClick(nullptr);
  // A start that did not leave the service running says why, as the service-control layer recorded it.
  std::string reason;
  // For such a start the recorded reason comes first, then the worker's error, then the fixed
  // text. Another action, or a start that left the service running, reports only the worker's
  // error.
  if (accio == "start" && E_Service_Status->text() != "Running") {
    reason = svc::StartFailureReason(App().AppServiceName);
    if (reason.empty()) reason = failure.empty() ? "the service did not stay running" : failure;
  } else {
    reason = failure;
  }
  if (!reason.empty())
    dialogs_.Message(window(), QString::fromStdString("The service could not " + accio + ": " + reason),
                     TDialogRunner::TMessageKind::Warning);
  emit ActionFinished();
}

void TServicePanel::StartRefresh() {
  auto* refresh = new QTimer(this);
  refresh->setObjectName("T_ServiceRefresh");
  refresh->setInterval(RefreshMs);
  // Only while the panel is on screen; an action under way refreshes it at its end.
  connect(refresh, &QTimer::timeout, this, [this] {
    if (isVisible() && App().AppHasService) Btn_ServiceClick(nullptr);
  });
  refresh->start();
}

}  // namespace qta

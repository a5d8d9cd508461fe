#pragma once
// TServicePanel: the state of the product's service and the button that creates, starts or stops it on a
// thread of its own. The panel shows the live state: it refreshes itself while shown and after each action, and
// a click does what the caption said only when the live state still calls for it (a service started elsewhere
// is not stopped by a click on "Start"; the panel then shows it running). While the service runs, the settings
// panels are disabled.

#include <memory>
#include <string>

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qta {

class TDialogRunner;
class TPanelList;
class TThreadGestioServei;

class TServicePanel : public QFrame {
  Q_OBJECT

 public:
  // How often the panel reads the service's live state while it is shown.
  static constexpr int RefreshMs = 2000;

  TServicePanel(TDialogRunner& dialogs, TPanelList& panels, QWidget* parent);
  ~TServicePanel() override;

  // Refreshes the panel; with a sender, also acts on the service.
  void Btn_ServiceClick(QObject* sender);
  bool ActionRunning() const { return worker_ != nullptr; }

 signals:
  // The panel shows the state a refresh after an action found.
  void ActionFinished();
  // The service icon was double-clicked: an upgrade is asked for.
  void UpgradeAsked(QObject* sender);
  // Emitted on an action's own thread as it ends; handled on the panel's (queued, connected before any action).
  void ActionThreadEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartAction(const std::string& accio);
  void ActionDone();
  void StartRefresh();
  void ShowState(const QString& status, const QString& text);

  TDialogRunner& dialogs_;
  TPanelList& panels_;
  QLabel* Img_Service;
  QLineEdit* E_Service;
  QLineEdit* E_Service_Status;
  QPushButton* Btn_Service;
  QProgressBar* AIndicator_ActualitzarServei;
  std::unique_ptr<TThreadGestioServei> worker_;
};

}  // namespace qta

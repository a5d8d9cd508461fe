#pragma once
// TStatusPage: the status page of the main window. What the service did and could not do, read from what it
// stores exactly as "QTA_TALVORA status" reads it, in tabs: the service, its tasks, terminals, Factorial and
// queue ("Service"), and the punches Factorial refused, with Requeue and Dismiss ("Refused punches"). Other
// views are added as further tabs with AddView.
//
// While the page is shown it reads again every RefreshMs, on a thread of its own, never on the window's: the
// store and the settings are only read. One read at a time; a read asked for while one runs follows it.

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "service/DDBB.h"
#include "service/StatusReport.h"

class QLabel;
class QTabWidget;
class QTimer;
class QToolButton;

namespace qta {

class TBackgroundCall;
class TRefusedView;
class TStatusServiceView;
struct TSettingsContext;

// One read of everything the page shows.
struct TStatusSnapshot {
  status::ServiceStatusReport report;
  std::vector<TdmDDBB::RefusedPunch> refused;  // the oldest ones, at most TStatusPage::ShownRefused
  std::string refusedError;                    // why they could not be read
};

class TStatusPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int RefreshMs = 3000;
  // A table of every refused punch of a store that holds a hundred thousand would freeze the window: the oldest
  // are shown, and the next ones come as these are handled.
  static constexpr size_t ShownRefused = 1000;

  explicit TStatusPage(TSettingsContext& context, QWidget* parent = nullptr);
  ~TStatusPage() override;

  // Appends a tab to the page's tabs.
  void AddView(QWidget* view, const QString& title);
  // Reads again now (or right after the read under way).
  void Refresh();

  QLabel* L_status_header;
  QToolButton* imgStatusAplicacio;  // back to the application page
  QTabWidget* TC_status;

 signals:
  // A read was shown.
  void Refreshed();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowSnapshot(const TStatusSnapshot& snapshot);

  TStatusServiceView* service_;
  TRefusedView* refused_;
  QTimer* timer_;
  TBackgroundCall* reading_;
  bool again_ = false;
};

}  // namespace qta

#pragma once
// TRefusedView: the "Refused punches" tab of the status page. The punches Factorial refused (employee, time,
// terminal, work code, report), those of unknown outcome marked, and Requeue and Dismiss for the selected rows,
// done by the same code as "QTA_TALVORA refused requeue" and "refused dismiss", off the window's thread. A
// requeue of a punch of unknown outcome is confirmed first: Factorial may hold it already.

#include <string>
#include <vector>

#include <QWidget>

#include "service/DDBB.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace qta {

class TBackgroundCall;
struct TSettingsContext;
struct TStatusSnapshot;

class TRefusedView : public QWidget {
  Q_OBJECT

 public:
  TRefusedView(TSettingsContext& context, QWidget* parent = nullptr);
  ~TRefusedView() override;

  // Shows the snapshot's refused punches; the rows selected stay selected while they are still there.
  void Show(const TStatusSnapshot& snapshot);

  void B_requeueClick();
  void B_dismissClick();

  QLabel* L_refused_count;
  QTableWidget* TV_refused;
  QLabel* L_refused_legend;
  QPushButton* B_requeue;
  QPushButton* B_dismiss;
  QLabel* L_refused_result;

 signals:
  // An action ended (what it did, or why nothing moved, is in L_refused_result); Changed follows when the store
  // may have changed.
  void ActionFinished();
  void Changed();

 private:
  struct TActionDone {
    QString summary;
    std::string error;
  };
  enum class TAction { Requeue, Dismiss };

  std::vector<long long> SelectedIds(int* unknown) const;
  void Act(TAction action, std::vector<long long> ids);
  void ActionEnded(const TActionDone& done);
  void UpdateButtons();

  TSettingsContext& context_;
  std::vector<TdmDDBB::RefusedPunch> shown_;
  TBackgroundCall* acting_;
};

}  // namespace qta

#pragma once
// TStatusServiceView: the "Service" tab of the status page. The service's state and the reason of a failed
// start, each task's last and next run with its result, each terminal's last read and where the next one
// starts, Factorial's last call, and the punches queued, refused, of unknown outcome and dismissed with the
// oldest of each. Only labels and read-only tables; what fails is shown in red.

#include <QWidget>

#include "service/StatusReport.h"

class QLabel;
class QTableWidget;

namespace qta {

class TStatusServiceView : public QWidget {
  Q_OBJECT

 public:
  explicit TStatusServiceView(QWidget* parent = nullptr);

  void Show(const status::ServiceStatusReport& report);

  QLabel* L_service;
  QLabel* L_service_failure;
  QTableWidget* TV_tasks;
  QTableWidget* TV_terminals;
  QLabel* L_factorial;
  QTableWidget* TV_punches;
  QLabel* L_files;
  QLabel* L_problems;

 private:
  void ShowService(const status::ServiceStatusReport& report);
  void ShowTasks(const status::ServiceStatusReport& report);
  void ShowTerminals(const status::ServiceStatusReport& report);
  void ShowFactorial(const status::ServiceStatusReport& report);
  void ShowPunches(const status::ServiceStatusReport& report);
};

}  // namespace qta

#pragma once
// TCheckView: "QTA_TALVORA check" in one click, as a tab of the status page. B_check runs every check of the
// command (the same library function, in the same order) on the peer worker, since the probes talk to the
// terminals, the cloud service and Factorial; TV_findings then lists each finding with what to do, and
// L_check_result says "All is well" when there is none. While a check runs the button is disabled and a busy bar
// moves; a check that fails says why in L_check_result.

#include <string>

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qta {

struct TSettingsContext;

class TCheckView : public QWidget {
  Q_OBJECT

 public:
  // The checks look at the settings folder folder (the program's own: App().AppSettingsFolder).
  TCheckView(TSettingsContext& context, std::string folder, QWidget* parent = nullptr);

  void B_checkClick();
  // Puts the selected findings on the clipboard, a line each as the command prints them (also Ctrl+C).
  void CopySelected();

  QPushButton* B_check;
  QProgressBar* PB_checking;
  QLabel* L_check_result;
  QTableWidget* TV_findings;  // a row a finding: subject, problem, what to do (wrapped)

 signals:
  // A check ended: its findings listed, or its failure shown.
  void CheckFinished();

 private:
  void SetBusy(bool busy);

  TSettingsContext& context_;
  std::string folder_;
};

}  // namespace qta

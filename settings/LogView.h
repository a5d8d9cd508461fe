#pragma once
// TLogView: the service's log of a day, as a tab of the status page. Today's lines first (another day's through
// DE_log_day, whose calendar shows the days that have a log in bold), newest last, both of the day's files in the order
// they were written; "Failures only" keeps the lines of failure entries. While shown it follows the files: every second
// it reads what was appended, off the window's thread, and stays at the end when it was at the end (a view scrolled up
// is left where it is). Read-only; a huge file shows its newest part with a note that the older lines are in the file.

#include <deque>
#include <memory>
#include <string>

#include <QDate>
#include <QTimer>
#include <QWidget>

#include "service/LogTail.h"
#include "settings/BackgroundCall.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;

namespace qta {

class TLogView : public QWidget {
  Q_OBJECT

 public:
  // Each file is read at most this far back.
  static constexpr size_t MaxBytesPerFile = 2 * 1024 * 1024;
  // The lines kept; older ones drop off the top as new ones come.
  static constexpr int MaxLines = 30000;

  // The logs in logsFolder (the service's: logs::ServiceLogsFolder()).
  explicit TLogView(std::string logsFolder, QWidget* parent = nullptr);

  // Shows that day's log (as choosing it in DE_log_day does).
  void SetDay(QDate day);

  QDateEdit* DE_log_day;
  QCheckBox* CB_failures_only;
  QLabel* L_log_file;  // the files read
  QPlainTextEdit* M_log;
  QLabel* L_log_note;  // why lines are missing, or that there is no log

 signals:
  // A read ended and its lines are shown (whether or not it found any).
  void LinesRead();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void StartDay();
  // The days whose files exist stand out in DE_log_day's calendar.
  void MarkDaysWithLogs();
  void Poll();
  // Shows what a read of files found; read is null when it failed.
  void TakeRead(const logs::LogDay& files, const logs::LogDay::Read* read);
  void ShowAll();
  // Appends to the view what lines pass the filter, keeping the view at the end only if it was there.
  void Append(const std::vector<logs::LogLine>& lines);
  void ShowNote();

  std::string folder_;
  QDate day_;
  bool dayIsToday_ = false;  // follow the calendar: at midnight the new day's log is shown
  std::shared_ptr<logs::LogDay> files_;
  QTimer poll_;
  std::deque<logs::LogLine> lines_;
  bool exists_ = false;
  bool cut_ = false;      // the files held older lines than were read
  bool dropped_ = false;  // lines fell off the top (MaxLines)
  // Last, so destroyed first: a read under way is waited for (it is bounded), and no thread is left reading for a
  // view that is gone.
  TBackgroundCall reading_;
};

}  // namespace qta

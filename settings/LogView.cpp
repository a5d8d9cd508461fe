/*
 * Shows one day's log lines and keeps them current while the view is visible. SetDay leads to
 * StartDay, which replaces files_ and empties the state; Poll then reads through reading_, and
 * TakeRead merges the result into lines_. From there ShowAll rebuilds the text or Append extends
 * it, and ShowNote explains an empty or shortened view. lines_ holds the lines unfiltered, so
 * toggling the filter needs no new read. The background half uses just the LogDay it captured;
 * TakeRead touches widgets and therefore belongs on the window's thread.
 */
#include "settings/LogView.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include "settings/QtText.h"
#include "settings/WheelGuard.h"

namespace qta {
namespace {

constexpr int Margin = 5;
constexpr int PollMs = 1000;

// The texts of the lines the filter lets through.
template <typename Lines>
QStringList Passing(const Lines& lines, bool failuresOnly) {
  QStringList shown;
  for (const logs::LogLine& line : lines)
    if (!failuresOnly || line.failure) shown << QStr(line.text);
  return shown;
}

TDateTime DayOf(QDate day) { return EncodeDateTime({day.year(), day.month(), day.day(), 12}); }

}  // namespace

TLogView::TLogView(std::string logsFolder, QWidget* parent) : QWidget(parent), folder_(std::move(logsFolder)) {
  setObjectName("TI_log");
  // The folder is put directly before file names, so it needs the closing slash. An empty folder
  // stays empty, as a lone "/" would mean the root.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(Margin, Margin, Margin, Margin);
  page->setSpacing(Margin);

  auto* row = new QHBoxLayout;
  row->setSpacing(Margin);
  auto* dayLabel = new QLabel("Day", this);
  row->addWidget(dayLabel);
  DE_log_day = new QDateEdit(this);
  DE_log_day->setObjectName("DE_log_day");
  TakeWheelOnlyWithFocus(DE_log_day);
  DE_log_day->setDisplayFormat("yyyy-MM-dd");
  DE_log_day->setCalendarPopup(true);
  dayLabel->setBuddy(DE_log_day);
  row->addWidget(DE_log_day);
  CB_failures_only = new QCheckBox("Failures only", this);
  CB_failures_only->setObjectName("CB_failures_only");
  CB_failures_only->setToolTip("The lines of the error file, and the log's lines that report an ERROR");
  row->addWidget(CB_failures_only);
  row->addStretch();
  page->addLayout(row);

  M_log = new QPlainTextEdit(this);
  M_log->setObjectName("M_log");
  M_log->setReadOnly(true);
  M_log->setLineWrapMode(QPlainTextEdit::NoWrap);
  M_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  M_log->setMaximumBlockCount(MaxLines);
  page->addWidget(M_log, 1);

  // Below the lines, wrapped: a long folder must not widen the page.
  L_log_file = new QLabel(this);
  L_log_file->setObjectName("L_log_file");
  L_log_file->setWordWrap(true);
  L_log_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  page->addWidget(L_log_file);
  L_log_note = new QLabel(this);
  L_log_note->setObjectName("L_log_note");
  L_log_note->setWordWrap(true);
  L_log_note->hide();
  page->addWidget(L_log_note);

  poll_.setInterval(PollMs);
  connect(&poll_, &QTimer::timeout, this, &TLogView::Poll);
  connect(DE_log_day, &QDateEdit::dateChanged, this, &TLogView::SetDay);
  connect(CB_failures_only, &QCheckBox::toggled, this, &TLogView::ShowAll);
  SetDay(QDate::currentDate());
}

void TLogView::SetDay(QDate day) {
  // Ends the nested call that setDate below causes through dateChanged; day_ is assigned before
  // setDate for that reason. files_ is null until the first day is started, so the constructor's
  // call gets through.
  if (day == day_ && files_) return;
  day_ = day;
  dayIsToday_ = day == QDate::currentDate();
  StartDay();
  DE_log_day->setDate(day);  // its change comes back here for the day already shown
}

void TLogView::StartDay() {
  // A new object instead of a reset one: a read under way still holds the old LogDay, and TakeRead
  // tells a late answer by its address.
  files_ = std::make_shared<logs::LogDay>(folder_, DayOf(day_), MaxBytesPerFile);
  lines_.clear();
  exists_ = false;
  cut_ = false;
  dropped_ = false;
  // Only the file names are shown, with the folder once at the end. In a path without "/", rfind
  // gives npos, npos + 1 wraps to 0, and the whole path is taken.
  const std::string log = files_->logPath(), errors = files_->errorPath();
  L_log_file->setText(
      QStr(log.substr(log.rfind('/') + 1) + " and " + errors.substr(errors.rfind('/') + 1) + " in " + folder_));
  M_log->clear();
  M_log->setPlaceholderText({});
  L_log_note->hide();
  // A hidden view reads nothing yet; showEvent polls when it appears.
  if (isVisible()) Poll();
}

void TLogView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  MarkDaysWithLogs();
  poll_.start();
  Poll();
}

void TLogView::MarkDaysWithLogs() {
  QCalendarWidget* calendar = DE_log_day->calendarWidget();
  calendar->setDateTextFormat(QDate(), QTextCharFormat());  // none marked
  QTextCharFormat marked;
  marked.setFontWeight(QFont::Bold);
  // The name must match as a whole. Eight digits that form no real date, such as month 13, pass
  // the pattern but give an invalid QDate and are skipped below.
  static const QRegularExpression name("^(?:log|error)_(\\d{8})[.]log$");
  for (const QString& file : QDir(QStr(folder_)).entryList(QDir::Files)) {
    const QRegularExpressionMatch match = name.match(file);
    const QDate day = match.hasMatch() ? QDate::fromString(match.captured(1), "yyyyMMdd") : QDate();
    if (day.isValid()) calendar->setDateTextFormat(day, marked);
  }
}

void TLogView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  poll_.stop();
}

void TLogView::Poll() {
  // Past midnight a view that was on today moves to the new day. SetDay polls again through
  // StartDay, and by then day_ is today, so this does not repeat.
  if (dayIsToday_ && QDate::currentDate() != day_) return SetDay(QDate::currentDate());
  // Ignored while a read is under way: the files it reads are its own until it ends.
  reading_.Start([this, files = files_]() -> std::function<void()> {
    try {
      auto read = std::make_shared<const logs::LogDay::Read>(files->ReadNew());
      return [this, files, read] { TakeRead(*files, read.get()); };
    } catch (const std::exception&) {
      return [this, files] { TakeRead(*files, nullptr); };
    }
  });
}

void TLogView::TakeRead(const logs::LogDay& files, const logs::LogDay::Read* read) {
  // Comparing addresses is enough: the callback's shared_ptr keeps the old LogDay alive, so a new
  // one cannot have taken its address.
  if (&files != files_.get()) {
    // Another day was chosen meanwhile: its first read starts now.
    if (isVisible()) Poll();
    return;
  }
  if (!read) return;  // nothing could be read this time (memory ran out): what is shown stays
  const logs::LogDay::Read& got = *read;
  if (!got.exists) {
    if (exists_ || !lines_.empty()) M_log->clear();
    lines_.clear();
    exists_ = false;
  } else {
    exists_ = true;
    // A reset means the lines just read replace those kept, so cut_ is taken over here and left
    // alone by reads that only add.
    if (got.reset) {
      lines_.clear();
      cut_ = got.cut;
      dropped_ = false;
    }
    lines_.insert(lines_.end(), got.lines.begin(), got.lines.end());
    // With 29990 lines kept and 25 new ones, 15 leave at the top. dropped_ is set in the loop's
    // step, so it changes only if a line was removed.
    for (; lines_.size() > static_cast<size_t>(MaxLines); dropped_ = true) lines_.pop_front();
    if (got.reset) ShowAll();
    else Append(got.lines);
  }
  ShowNote();
  emit LinesRead();
}

void TLogView::ShowAll() {
  const QStringList shown = Passing(lines_, CB_failures_only->isChecked());
  M_log->setPlainText(shown.join('\n'));
  QScrollBar* bar = M_log->verticalScrollBar();
  bar->setValue(bar->maximum());
  ShowNote();
}

void TLogView::Append(const std::vector<logs::LogLine>& lines) {
  const QStringList shown = Passing(lines, CB_failures_only->isChecked());
  if (shown.isEmpty()) return;
  QScrollBar* bar = M_log->verticalScrollBar();
  // Measured before the insertion, which can raise the maximum and make a view at the end look
  // scrolled up.
  const bool atEnd = bar->value() == bar->maximum();
  const int at = bar->value();
  QTextCursor cursor(M_log->document());
  cursor.movePosition(QTextCursor::End);
  // The line break goes before the new text, so the view never ends in an empty line that the next
  // append would have to undo.
  cursor.insertText((M_log->document()->isEmpty() ? QString() : QString('\n')) + shown.join('\n'));
  bar->setValue(atEnd ? bar->maximum() : at);
}

// The placeholder shows only while M_log is empty, so it can be set whatever the view holds. The
// order matters: a missing log also has no lines, and must not be reported as empty.
void TLogView::ShowNote() {
  if (!exists_) M_log->setPlaceholderText("No log for that day: neither of its files exists.");
  else if (lines_.empty()) M_log->setPlaceholderText("The log of that day is empty so far.");
  else M_log->setPlaceholderText(CB_failures_only->isChecked() ? "No failure in the lines read." : QString());
  const bool older = exists_ && (cut_ || dropped_);
  L_log_note->setText(older ? "Only the newest lines are shown; the older ones are in the files." : QString());
  L_log_note->setVisible(older);
}

}  // namespace qta

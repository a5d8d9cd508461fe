// The log view on files the service's own writer makes: a day's lines of both files in the order written, the
// failures filter, lines followed while shown (at the end, or left where the administrator scrolled), another
// day, a missing day, a file started over and a file too big to read whole.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <filesystem>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/LogFiles.h"
#include "settings/LogView.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

namespace qta {
namespace {

constexpr int WaitMs = 10000;
const QDate Day(2026, 5, 4);

// The service's log writer with a clock the test sets: each line is written at the moment given.
class ServiceLog {
 public:
  ServiceLog() : host_(TAppService::LogOnly{}, [this] { return at_; }) {}
  void Log(const QDate& day, int second, const std::string& text) { At(day, second).GuardarLog(text); }
  void Error(const QDate& day, int second, const std::string& text) { At(day, second).GuardarError(text); }
  std::string LogPath(const QDate& day) { return At(day, 0).LogFilePath(); }

 private:
  TAppService& At(const QDate& day, int second) {
    at_ = EncodeDateTime({day.year(), day.month(), day.day(), second / 3600, second / 60 % 60, second % 60});
    return host_;
  }
  TDateTime at_ = 0;
  TAppService host_;
};

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp();
    InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters >>", 0, AppKind::Settings);
    // The service is registered in a folder of the test's own, where its writer puts the logs.
    TAPIRegistry(App().AppServiceName, true).WriteString(keys::ServiceImagePath, env.dir().file("QTA_TALVORA"));
    log = std::make_unique<ServiceLog>();
    view = std::make_unique<TLogView>(logs::ServiceLogsFolder());
    view->resize(700, 300);
  }
  // Shows the view on day and waits for its first read.
  void Show(const QDate& day) {
    view->SetDay(day);
    QSignalSpy read(view.get(), &TLogView::LinesRead);
    view->show();
    ASSERT_TRUE(test::Arrived(read, WaitMs));
  }
  // The texts of the lines shown, time stamps left out.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    const QString text = view->M_log->toPlainText();
    if (text.isEmpty()) return texts;
    for (const QString& line : text.split('\n')) {
      const std::string whole = line.toStdString();
      const auto stamp = logs::StampOf(whole);
      texts.push_back(stamp ? whole.substr(stamp->textAt) : whole);
    }
    return texts;
  }
  bool Showing(const std::string& text) const {
    return QTest::qWaitFor([&] { return view->M_log->toPlainText().contains(QString::fromStdString(text)); }, WaitMs);
  }

  test::TestEnvironment env;
  std::unique_ptr<ServiceLog> log;
  std::unique_ptr<TLogView> view;
};

TEST_F(LogViewTest, ADaysLinesOfBothFilesInTheOrderWrittenAndItsFailures) {
  log->Log(Day, 36000, "START refresh-punch: (1)");
  log->Error(Day, 36001, "ERROR Punch record without id: time=2026-05-04 09:59:00 / device=1");
  log->Log(Day, 36002, "Device ERROR: 127.0.0.1:9922 -> COMMUNITACTION ERROR -> refused\r\nthe second line");
  log->Log(Day, 36002, "Device 127.0.0.1:9923 -> #ok=2 / #errors=0");
  log->Log(Day, 36003, "ERR: 7 is not a plain number");
  log->Error(Day, 36004, "ERROR PunchInsert_Error: device=1 / name=Ana / report\r\nthe store is locked");
  log->Log(Day, 36005, "END refresh-punch: (1)");
  log->Log(Day.addDays(1), 36000, "START refresh-punch: (2)");
  Show(Day);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "START refresh-punch: (1)",
                         "ERROR Punch record without id: time=2026-05-04 09:59:00 / device=1",
                         "Device ERROR: 127.0.0.1:9922 -> COMMUNITACTION ERROR -> refused",
                         "the second line",
                         "Device 127.0.0.1:9923 -> #ok=2 / #errors=0",
                         "ERR: 7 is not a plain number",
                         "ERROR PunchInsert_Error: device=1 / name=Ana / report",
                         "the store is locked",
                         "END refresh-punch: (1)",
                     }));
  EXPECT_TRUE(view->M_log->isReadOnly());
  EXPECT_EQ(view->M_log->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(QFontInfo(view->M_log->font()).fixedPitch());

  view->CB_failures_only->setChecked(true);
  const std::vector<std::string> failures{
      "ERROR Punch record without id: time=2026-05-04 09:59:00 / device=1",
      "Device ERROR: 127.0.0.1:9922 -> COMMUNITACTION ERROR -> refused",
      "the second line",
      "ERR: 7 is not a plain number",
      "ERROR PunchInsert_Error: device=1 / name=Ana / report",
      "the store is locked",
  };
  EXPECT_EQ(Shown(), failures);
  // Followed with the filter on: only the failure appears.
  log->Log(Day, 36010, "START refresh-users: (1)");
  log->Log(Day, 36011, "--> ERROR: TimerRefreshPunch: the store is gone");
  ASSERT_TRUE(Showing("the store is gone"));
  EXPECT_EQ(Shown().size(), failures.size() + 1);
  view->CB_failures_only->setChecked(false);
  EXPECT_EQ(Shown().back(), "--> ERROR: TimerRefreshPunch: the store is gone");
  EXPECT_EQ(Shown().size(), 11u);
}

TEST_F(LogViewTest, FollowsTheFileAtTheEndAndLeavesAViewScrolledUpWhereItIs) {
  for (int i = 0; i < 200; ++i) log->Log(Day, 3600 + i, "line " + std::to_string(i));
  Show(Day);
  QScrollBar* bar = view->M_log->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());  // newest last, in sight

  log->Log(Day, 7200, "appended at the end");
  ASSERT_TRUE(Showing("appended at the end"));
  EXPECT_EQ(Shown().back(), "appended at the end");
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(10);
  log->Log(Day, 7201, "appended while scrolled up");
  ASSERT_TRUE(Showing("appended while scrolled up"));
  EXPECT_EQ(bar->value(), 10);

  // Hidden, it reads nothing; shown again, it catches up.
  QSignalSpy read(view.get(), &TLogView::LinesRead);
  view->hide();
  read.wait(300);  // a read that had begun ends
  read.clear();
  log->Log(Day, 7202, "appended while hidden");
  QTest::qWait(1500);
  EXPECT_EQ(read.count(), 0);
  EXPECT_FALSE(view->M_log->toPlainText().contains("appended while hidden"));
  view->show();
  ASSERT_TRUE(Showing("appended while hidden"));

  // A file that starts over (emptied under the same name) is shown from its new start.
  std::filesystem::resize_file(log->LogPath(Day), 0);
  log->Log(Day, 7203, "the first line of a new file");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Shown() == std::vector<std::string>{"the first line of a new file"}; }, WaitMs))
      << view->M_log->toPlainText().left(200).toStdString();
}

TEST_F(LogViewTest, AnotherDayShowsItsFilesAndADayWithoutSaysSo) {
  log->Log(Day, 600, "the day's own line");
  log->Error(Day.addDays(-1), 600, "ERROR only in the error file");
  Show(Day);
  struct Case {
    QDate day;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {Day.addDays(-1), {"ERROR only in the error file"}},
      {Day.addDays(-2), {}},
      {Day, {"the day's own line"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
    QSignalSpy read(view.get(), &TLogView::LinesRead);
    view->DE_log_day->setDate(c.day);  // as the administrator picks it
    ASSERT_TRUE(test::Arrived(read, WaitMs));
    EXPECT_EQ(Shown(), c.lines);
    EXPECT_EQ(view->M_log->placeholderText().startsWith("No log for that day"), c.lines.empty());
  }
  // The days that have a log stand out in the calendar.
  const QCalendarWidget* calendar = view->DE_log_day->calendarWidget();
  EXPECT_EQ(calendar->dateTextFormat(Day).fontWeight(), QFont::Bold);
  EXPECT_EQ(calendar->dateTextFormat(Day.addDays(-1)).fontWeight(), QFont::Bold);
  EXPECT_NE(calendar->dateTextFormat(Day.addDays(-2)).fontWeight(), QFont::Bold);

  // A day whose log begins while it is shown.
  view->DE_log_day->setDate(Day.addDays(-2));
  log->Log(Day.addDays(-2), 600, "a late first line");
  ASSERT_TRUE(Showing("a late first line"));
  EXPECT_FALSE(view->M_log->placeholderText().startsWith("No log for that day"));

  // A wheel turned over the day while reading the lines picks no other day.
  view->M_log->setFocus();
  const QPointF at = QPointF(view->DE_log_day->rect().center());
  QWheelEvent wheel(at, view->DE_log_day->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->DE_log_day, &wheel);
  EXPECT_EQ(view->DE_log_day->date(), Day.addDays(-2));
}

TEST_F(LogViewTest, AFileTooBigToReadWholeShowsItsNewestLinesWithANote) {
  const std::string filler(120, 'x');
  const int count = static_cast<int>(TLogView::MaxBytesPerFile / filler.size()) + 2000;
  for (int i = 0; i < count; ++i) log->Log(Day, i % 86400, "line " + std::to_string(i) + " " + filler);
  Show(Day);
  const std::vector<std::string> shown = Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), static_cast<size_t>(count));
  EXPECT_EQ(shown.back(), "line " + std::to_string(count - 1) + " " + filler);
  // Whole lines only: the first one shown is a stamped line from its start.
  EXPECT_TRUE(shown.front().starts_with("line ")) << shown.front();
  EXPECT_TRUE(view->L_log_note->isVisible());
  EXPECT_TRUE(view->L_log_note->text().contains("older ones are in the files"));
}

}  // namespace
}  // namespace qta

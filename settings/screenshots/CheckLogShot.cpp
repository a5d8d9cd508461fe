/*
 * Renders the check view and the log view, without the main window, into PNG files in a given
 * folder. The check runs on settings planted in the hive for the picture and deleted afterwards;
 * the log is written line by line into a temporary folder that goes away with its QTemporaryDir.
 * Both views report the end of their work by a signal, so a local event loop waits for it before a
 * picture is taken.
 */
#include "settings/screenshots/CheckLogShot.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/LogFiles.h"
#include "settings/CheckView.h"
#include "settings/LogView.h"
#include "settings/SettingsContext.h"

namespace {

// The main window's width.
constexpr int Width = 600;
constexpr int Height = 420;

// Runs five rounds of events first, since layout and painting can post further events. A picture
// that cannot be written is reported, but its name is still printed and the run goes on.
void Save(QWidget& widget, const QString& file) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  if (!widget.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

void RenderCheck(qta::TSettingsContext& context, const QString& dir) {
  // A terminal where nothing listens and a work code with no punch kind, on an otherwise fresh store.
  const std::string folder = qta::App().AppSettingsFolder;
  const std::vector<std::string> planted{qta::keys::TerminalIp(1), qta::keys::TerminalPort(1),
                                         qta::keys::TnaKeyUrl(1, 0)};
  qta::TAPIRegistry::SetString(folder, planted[0], "127.0.0.1");
  qta::TAPIRegistry::SetString(folder, planted[1], "1");
  qta::TAPIRegistry::SetString(folder, planted[2], "clock_in");
  qta::TCheckView view(context, folder);
  view.resize(Width, Height);
  view.show();
  QEventLoop wait;
  // Connected before the click so that the end of the check is not missed; the wait has no timeout
  // and ends with that signal.
  QObject::connect(&view, &qta::TCheckView::CheckFinished, &wait, &QEventLoop::quit);
  view.B_checkClick();
  wait.exec();
  Save(view, dir + "/view-check.png");
  // The hive is shared with the pictures rendered after this one, so the planted terminal must not
  // stay in it.
  for (const std::string& key : planted) qta::TAPIRegistry::DelValue(folder, key);
}

void RenderLog(const QString& dir) {
  QTemporaryDir logs;
  const qta::TDateTime day = qta::EncodeDateTime({2026, 5, 4});
  int second = 10 * 3600;
  auto write = [&](const std::string& file, int minute, const std::string& text) {
    // Keeps the time stamps rising across both files. The ten lines of minute 0 get seconds 36001
    // to 36010 of the day; the first line of minute 30 gets max(36010, 37800) + 1 = 37801, which
    // is 10:30:01.
    second = std::max(second, 10 * 3600 + minute * 60) + 1;
    // The stream is a temporary, so each line is flushed and the file closed before the view reads
    // it; append mode keeps the earlier lines.
    std::ofstream(logs.filePath(QString::fromStdString(file)).toStdString(), std::ios::app)
        << qta::LogTimestamp(day + second / 86400.0) << " - " << text << "\r\n";
  };
  const std::string log = qta::logs::LogFileName(day), errors = qta::logs::ErrorFileName(day);
  write(log, 0, "************** Refresh punch ****************");
  write(log, 0, "Keep Alive: OK");
  write(log, 0, "START refresh-punch: (12)");
  write(log, 0, "Device 192.168.1.20:9922 -> #ok=3 / #errors=0");
  write(log, 0, "Device ERROR: 192.168.1.21:9922 -> COMMUNITACTION ERROR -> connect: Connection refused");
  write(errors, 0, "ERROR Punch record without id: time=2026-05-04 09:58:12 / device=1");
  write(log, 0, "BBDD to Factorial - PostFitxatge -> #ok=3 / #errors=0");
  write(log, 0, "END refresh-punch: (12)");
  write(log, 0, "Next \"refresh-punch\" day 04 at 10:30");
  write(log, 0, "************ END. \"Refresh punch\" *************");
  write(log, 30, "************** Refresh punch ****************");
  write(log, 30, "START refresh-punch: (13)");
  write(log, 30, "ERROR apiFACTORIAL: ERROR FACTORIAL -> POST: HTTP 422 {\"error\":\"UNABLE_TO_CLOCK\"}");
  write(log, 30, "BBDD to Factorial - PostFitxatge -> #ok=1 / #errors=1");
  write(log, 30, "END refresh-punch: (13)");
  qta::TLogView view((logs.path() + "/").toStdString());
  view.resize(Width, Height);
  view.SetDay(QDate(2026, 5, 4));
  QEventLoop wait;
  QObject::connect(&view, &qta::TLogView::LinesRead, &wait, &QEventLoop::quit);
  view.show();
  wait.exec();
  view.M_log->setFocus();  // as when reading: the day is not being edited
  Save(view, dir + "/view-log.png");
  view.CB_failures_only->setChecked(true);
  Save(view, dir + "/view-log-failures.png");
  // No file was written for this day. The view still has to emit LinesRead for it, because the
  // same loop waits here a second time.
  view.SetDay(QDate(2026, 5, 3));
  wait.exec();
  Save(view, dir + "/view-log-missing-day.png");
}

}  // namespace

void RenderCheckAndLog(qta::TSettingsContext& context, const QString& dir) {
  RenderCheck(context, dir);
  RenderLog(dir);
}

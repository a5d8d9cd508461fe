/*
 * Renders the main window's status page for a healthy site and for a failing one. A service
 * definition is registered with its program in a temporary folder, then the settings hive, the
 * punch store beside that program and the service's state are filled, and the page is made to read
 * them. Everything has to be seeded before ShowRead, which waits for the page's Refreshed signal;
 * Save then grabs what is on screen. At the end the service is unregistered and the window goes
 * back to its configuration tab, while the seeded settings stay in the hive.
 */
#include "settings/screenshots/StatusPageShot.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/SettingsKeys.h"
#include "platform/service/ServiceControl.h"
#include "service/DDBB.h"
#include "settings/Main.h"
#include "settings/StatusPage.h"

namespace {

// Builds the report text kept with a refused punch, for example "time=2026-12-18 17:02:00 /
// id=1003 / workcode=1 / refused".
std::string Report(const std::string& time, const std::string& id, const std::string& workcode, std::string_view what) {
  return "time=" + time + " / id=" + id + " / workcode=" + workcode + " / " + std::string(what);
}

// Writes two terminals and the state of two tasks. The second call writes the same keys as the
// first, so nothing of the healthy state is left where the failing one differs.
void Settings(bool failing) {
  const std::string folder = qta::App().AppSettingsFolder;
  qta::TAPIRegistry settings(folder, true);
  for (int n : {1, 2}) {
    settings.WriteString(qta::keys::TerminalIp(n), n == 1 ? "10.0.0.1" : "10.0.0.2");
    settings.WriteString(qta::keys::TerminalPort(n), "9922");
    settings.WriteString(qta::keys::LastRead(n), "2026-12-20 09:30:00");
  }
  const qta::TDateTime now = qta::Now();
  for (std::string_view task : {qta::keys::TaskRefreshUsers, qta::keys::TaskRefreshPunch}) {
    settings.WriteString(qta::keys::TaskDescription(task),
                         task == qta::keys::TaskRefreshPunch ? "Refresh punch" : "Refresh users");
    // A TDateTime counts days and a day has 1440 minutes, so the last run lies 5 minutes back and
    // the next one 25 minutes ahead of the moment the picture is made.
    settings.WriteDateTime(qta::keys::TaskLast(task), now - 5.0 / 1440);
    settings.WriteDateTime(qta::keys::TaskNext(task), now + 25.0 / 1440);
    const bool failed = failing && task == qta::keys::TaskRefreshPunch;
    settings.WriteString(qta::keys::TaskLastResult(task), failed ? "failed" : "ok");
    // Written even when there is no error: the empty text replaces one an earlier run may have
    // left.
    settings.WriteString(qta::keys::TaskLastError(task),
                         failed ? "terminal 1 could not be read: connection refused" : "");
  }
}

void Store(const std::string& path, bool failing) {
  // The failing site starts from an empty store too; otherwise the punches and peer tries of the
  // healthy one would still be in it.
  std::filesystem::remove(path);
  qta::TdmDDBB db;
  db.connectar(path);
  db.PunchInsert("1001", "Ana Garcia", "1", "2026-12-20 09:12:04", "2", false);
  db.PunchInsert("1002", "Ben Roca", "2", "2026-12-20 09:14:51", "2", false);
  db.PunchInsert_Error("1003", "Cai Soler", "1", "2026-12-18 17:02:00", "1",
                       Report("2026-12-18 17:02:00", "1003", "1", "refused"), false);
  qta::TdmDDBB::RefusedChoice all;
  // Dismissed while 1003 is the one refused punch in the store. The refused punches inserted
  // further down have to come after this call, or they would be dismissed with it.
  db.DismissRefused(all);
  db.SetStoredStart("1", "2026-12-20 09:30:00");
  db.SetStoredStart("2", "2026-12-20 09:30:00");
  // Terminal 2 is reached in both states, so the failing picture shows a working terminal next to
  // a broken one.
  db.RecordPeerTry("2", "2026-12-20 09:30:02", true, "");
  if (!failing) {
    db.RecordPeerTry("1", "2026-12-20 09:30:01", true, "");
    db.RecordPeerTry(std::string(qta::TdmDDBB::FactorialPeer), "2026-12-20 09:30:03", true, "");
    return;
  }
  // Four failed tries in a row, to give terminal 1 a series of failures and not a single one.
  for (int run = 0; run < 4; ++run)
    db.RecordPeerTry("1", "2026-12-20 09:30:01", false, "FaceId_Start 10.0.0.1:9922: connection refused");
  db.RecordPeerTry(std::string(qta::TdmDDBB::FactorialPeer), "2026-12-20 09:30:03", false,
                   "HTTPProtocolError = {\"error\":\"UNABLE_TO_CLOCK\"} (HTTP 422)");
  // The three refused punches differ in their reason: Factorial's refusal with HTTP 422, a work
  // code without a meaning on the terminal, and a sending whose outcome is unknown.
  db.PunchInsert_Error("1004", "Dan Puig", "1", "2026-12-19 08:01:00", "1",
                       Report("2026-12-19 08:01:00", "1004", "1",
                              "[User Id. 1004] - 2026-12-19 08:01:00 - tnakey=in: UNABLE_TO_CLOCK (HTTP 422)"),
                       false);
  db.PunchInsert_Error("1005", "Eva Mas", "9", "2026-12-19 13:30:00", "2",
                       Report("2026-12-19 13:30:00", "1005", "9",
                              "[User Id. 1005] - 2026-12-19 13:30:00 - work code 9 has no meaning on terminal 2: "
                              "not sent to Factorial (map it, then requeue the punch)"),
                       false);
  db.PunchInsert_Error("1002", "Ben Roca", "1", "2026-12-19 14:02:11", "2",
                       Report("2026-12-19 14:02:11", "1002", "1", qta::TdmDDBB::UnknownOutcomeReport), false);
}

void ShowRead(qta::TFMain& window) {
  QEventLoop wait;
  QObject::connect(window.StatusPage, &qta::TStatusPage::Refreshed, &wait, &QEventLoop::quit);
  // The first picture is taken coming from another tab, where the click opens the page and starts
  // its reading. For the second the page is already in front, so it is refreshed directly. Both
  // ways end in the Refreshed signal connected above.
  if (window.TC->currentWidget() == window.TI_status) window.StatusPage->Refresh();
  else window.imgStatus->click();
  wait.exec();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Grabs the widget as it is; callers let pending events run first.
void Save(QWidget& widget, const QString& file) {
  if (!widget.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

}  // namespace

void RenderStatusPage(qta::TFMain& window, const QString& dir) {
  // The service registered in a folder of its own, so that its store is made there.
  QTemporaryDir folder;
  const std::string name = qta::App().AppServiceName;
  qta::svc::ServiceConfig config;
  config.binaryPath = folder.path().toStdString() + "/QTA_TALVORA";
  config.displayName = qta::App().AppServiceDisplayName;
  qta::svc::CreateServiceDefinition(name, config);
  // In the same folder as binaryPath above; the two have to agree for the page to find the seeded
  // store.
  const std::string store = folder.path().toStdString() + "/DDBB.db";
  // At the window's own width, which the test page widened.
  qta::TAPIRegistry reg(qta::App().AppSettingsFolder, true);
  window.resize(qta::keys::IntegerOrDefault(reg, qta::keys::Width), window.height());

  // Healthy: this process stands in for the running service.
  Settings(false);
  Store(store, false);
  qta::svc::ServiceStatus running;
  running.currentState = qta::svc::SERVICE_RUNNING;
  running.pid = static_cast<int>(::getpid());
  qta::svc::WriteServiceStatus(name, running);
  ShowRead(window);
  Save(window, dir + "/window-status-healthy.png");

  // Failing: the last start failed, a terminal and Factorial are not reached, punches were refused.
  Settings(true);
  // The store file is replaced while the window still shows the healthy state; the page takes it
  // up at the next ShowRead.
  Store(store, true);
  qta::svc::ReportStartFailure(name, 1, "Factorial account 1 has no API key and no OAuth2 token");
  ShowRead(window);
  Save(window, dir + "/window-status-failing.png");
  auto* tabs = window.StatusPage->TC_status;
  tabs->setCurrentIndex(1);
  auto* refused = window.StatusPage->findChild<QTableWidget*>("TV_refused");
  // Rows count from 0, so this is the third one. The failing store holds three refused punches
  // that were not dismissed, enough for this row to exist.
  refused->selectRow(2);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  Save(window, dir + "/window-status-refused.png");
  tabs->setCurrentIndex(0);

  // The service panel is rendered later in the same run and must not find this service, whose
  // folder is deleted when this function returns.
  qta::svc::WriteServiceStatus(name, qta::svc::ServiceStatus{});
  qta::svc::DeleteServiceDefinition(name);
  window.TC->setCurrentWidget(window.TI_config);
}

/*
 * Turns one status report into the texts, colours and rows of a tab. The constructor builds the
 * widgets once, and Show then rewrites them from each report, so nothing is remembered between
 * reports but what the widgets display. Each helper behind Show takes one section and checks
 * whether its source could be read (serviceRead, settingsRead, punchesRead); if not it says
 * "unknown", so that a failed read does not pass for an empty or healthy state.
 */
#include "settings/StatusServiceView.h"

#include <string>

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/DateTime.h"
#include "settings/StatusTable.h"

namespace qta {

namespace {

// Mark puts this on and takes it off; the two labels that hold nothing but failures get it once,
// in the constructor.
constexpr const char* Failing = "color: red;";

// none is the text for an absent moment and differs by column: "never" for a last run, "not
// stored" for a next one.
QString Moment(const std::optional<TDateTime>& moment, const char* none) {
  return moment ? QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn:ss", *moment)) : QString(none);
}

QLabel* Caption(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

// Plain text, because paths and error messages come from outside and a "<" in them must show as it
// is. Long messages wrap instead of widening the tab, and can be selected to copy them.
QLabel* Line(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The empty style sheet takes the red away again: the same label serves one report after another.
void Mark(QLabel* label, bool failing) { label->setStyleSheet(failing ? Failing : ""); }

// Gives the text of the "Oldest" column, not a number; "-" when there is no oldest punch.
QString Count(const std::string& oldest) { return oldest.empty() ? QString("-") : QString::fromStdString(oldest); }

}  // namespace

// Each widget ends up with a Qt parent that deletes it, so the members are plain pointers valid as
// long as the view. The order of the addWidget calls is the order on the screen.
TStatusServiceView::TStatusServiceView(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_service");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Many terminals make the tab longer than the window.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("SB_status_service");
  // The body follows the tab's width, which lets the labels wrap and the tables stretch.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  // The scroll area owns the body from here on. Qt wants the body's layout in place before this
  // call, or the body stays invisible.
  scroll->setWidget(body);

  layout->addWidget(Caption(body, "Service"));
  L_service = Line(body, "L_service");
  layout->addWidget(L_service);
  L_service_failure = Line(body, "L_service_failure");
  L_service_failure->setStyleSheet(Failing);
  layout->addWidget(L_service_failure);
  TV_tasks = ui::StatusTable(body, "TV_tasks", {"Task", "Last run", "Result", "Next run", "Error"});
  layout->addWidget(TV_tasks);

  layout->addWidget(Caption(body, "Terminals"));
  TV_terminals = ui::StatusTable(body, "TV_terminals", {"Terminal", "Last read", "Next read from (set by)", "Result"});
  layout->addWidget(TV_terminals);

  layout->addWidget(Caption(body, "Factorial"));
  L_factorial = Line(body, "L_factorial");
  layout->addWidget(L_factorial);

  layout->addWidget(Caption(body, "Punches"));
  TV_punches = ui::StatusTable(body, "TV_punches", {"Punches", "Count", "Oldest"});
  layout->addWidget(TV_punches);

  L_files = Line(body, "L_files");
  layout->addWidget(L_files);
  L_problems = Line(body, "L_problems");
  L_problems->setStyleSheet(Failing);
  layout->addWidget(L_problems);
  // Takes the spare height of a tall window, which would otherwise be spread between the sections.
  layout->addStretch();
}

void TStatusServiceView::Show(const status::ServiceStatusReport& report) {
  ShowService(report);
  ShowTasks(report);
  ShowTerminals(report);
  ShowFactorial(report);
  ShowPunches(report);
  // An empty databasePath stands for the whole folder being unknown, so the log paths are left out
  // too.
  L_files->setText(report.databasePath.empty()
                       ? QString("Database and logs: unknown (the service's folder cannot be found out)")
                       : QString::fromStdString("Database: " + report.databasePath + "\nLogs: " + report.logFile +
                                                ", " + report.errorFile));
  QString problems;
  // One line per problem; the break goes in front of each but the first, so two problems give two
  // lines and no blank one.
  for (const std::string& problem : report.problems)
    problems += (problems.isEmpty() ? "" : "\n") + QString::fromStdString("Cannot read " + problem);
  L_problems->setText(problems);
  L_problems->setVisible(!problems.isEmpty());
}

void TStatusServiceView::ShowService(const status::ServiceStatusReport& r) {
  const QString name = QString::fromStdString(r.serviceName);
  bool failing = false;
  // Tested first: without a readable registration, installed and state prove nothing, and "not
  // installed" could send the user to create a service that exists.
  if (!r.serviceRead) {
    L_service->setText(name + ": unknown (its registration cannot be read)");
    failing = true;
  } else if (!r.installed) {
    L_service->setText(name + ": not installed (create it on the configuration page)");
    failing = true;
  } else {
    L_service->setText(name + ": " + QString::fromStdString(r.state) +
                       (r.pid > 0 ? QString(" (pid %1)").arg(r.pid) : QString()));
    // Any state but "RUNNING" is red, a service stopped on purpose included.
    failing = r.state != "RUNNING";
  }
  Mark(L_service, failing);
  L_service_failure->setText(r.startFailure.empty() ? QString()
                                                    : QString::fromStdString("Last start failed: " + r.startFailure));
  // Depends on startFailure alone, whatever the state above; hidden, the label takes no height.
  L_service_failure->setVisible(!r.startFailure.empty());
}

void TStatusServiceView::ShowTasks(const status::ServiceStatusReport& r) {
  std::vector<ui::TStatusRow> rows;
  // The first cell shows the description, or the name when there is none, and its tooltip is the
  // name in both cases. A task that has not run yet shows "never" and "-" and is not red.
  for (const status::TaskStatus& t : r.tasks)
    rows.push_back({{QString::fromStdString(t.description.empty() ? t.name : t.description), Moment(t.lastRun, "never"),
                     QString::fromStdString(t.lastResult.empty() ? "-" : t.lastResult), Moment(t.nextRun, "not stored"),
                     QString::fromStdString(t.lastError)},
                    t.lastResult == "failed",
                    {QString::fromStdString(t.name)}});
  // Added below whatever tasks the report holds; its one cell leaves the other columns blank.
  if (!r.settingsRead) rows.push_back({{"unknown (the settings cannot be read)"}, true});
  ui::FillStatusTable(TV_tasks, rows);
}

namespace {

// "ok", or "failed (3 in a row): reason"; the count of failures in a row is the alert's.
QString ReadResult(const status::ServiceStatusReport& r, const status::TerminalStatus& t) {
  // Tested before health, so that a store that cannot be read is told apart from a terminal
  // without a record.
  if (!r.punchesRead) return "unknown";
  if (!t.health) return "not read yet";
  if (t.health->lastOk) return "ok";
  return QString("failed (%1 in a row): ").arg(t.health->consecutiveFailures) +
         QString::fromStdString(t.health->lastError);
}

}  // namespace

// Fills one row per terminal. Cells and tooltips are matched by position, hence the empty tips in
// front of the third column's.
void TStatusServiceView::ShowTerminals(const status::ServiceStatusReport& r) {
  std::vector<ui::TStatusRow> rows;
  for (const status::TerminalStatus& t : r.terminals) {
    ui::TStatusRow& row = rows.emplace_back();
    // Guards the uses of t.health below: false without a record and also when the store could not
    // be read.
    const bool read = r.punchesRead && t.health;
    row.cells << QString::fromStdString(std::to_string(t.number) + ": " + t.address + ":" + t.port)
              << QString::fromStdString(read ? t.health->lastAt : "-");
    if (t.startTime.empty()) {
      row.cells << "yesterday 00:00 (never read)";
      row.tips << ""
               << ""
               << "";
    } else {
      // A start time T stored by the service and lying ahead reads "T (service), in the future".
      row.cells << QString::fromStdString(t.startTime) + (t.startStoredByService ? " (service)" : " (administrator)") +
                       (t.startInFuture ? ", in the future" : "");
      row.tips << ""
               << ""
               << QString(t.startStoredByService ? "Stored by the service after its last read."
                                                 : "Set by the administrator: the next read starts there.") +
                      (t.startInFuture ? " It is in the future (a clock was ahead): the next read starts two hours "
                                         "before now and sets it right."
                                       : "");
    }
    row.cells << ReadResult(r, t);
    // A start in the future is red even after a good read; a terminal not read yet is not red for
    // that alone.
    row.failing = (read && !t.health->lastOk) || t.startInFuture;
  }
  if (!r.settingsRead) rows.push_back({{"unknown (the settings cannot be read)"}, true});
  ui::FillStatusTable(TV_terminals, rows);
}

void TStatusServiceView::ShowFactorial(const status::ServiceStatusReport& r) {
  std::optional<TdmDDBB::PeerHealth> health;
  // Copies Factorial's record out of the peers; without one, health stays empty and the label says
  // "none yet".
  for (const TdmDDBB::PeerHealth& peer : r.peers)
    if (peer.peer == TdmDDBB::FactorialPeer) health = peer;
  if (!r.punchesRead) L_factorial->setText("Last call: unknown (the database cannot be read)");
  else if (!health) L_factorial->setText("Last call: none yet");
  else if (health->lastOk) L_factorial->setText(QString::fromStdString("Last call " + health->lastAt + ": ok"));
  else
    L_factorial->setText(QString::fromStdString("Last call " + health->lastAt + ": failed (" +
                                                std::to_string(health->consecutiveFailures) +
                                                " in a row): " + health->lastError));
  // "None yet" keeps the normal colour; an unreadable store and a failed last call are red.
  Mark(L_factorial, !r.punchesRead || (health && !health->lastOk));
}

void TStatusServiceView::ShowPunches(const status::ServiceStatusReport& r) {
  const TdmDDBB::PunchCounts& p = r.punches;
  // failing tells whether punches in this state are bad news: 3 refused are red, 0 refused are
  // not, and neither are 3 queued. With an unreadable store each row is red whatever the flag.
  auto row = [&r](const char* what, int count, const std::string& oldest, bool failing) {
    if (!r.punchesRead) return ui::TStatusRow{{what, "unknown", "-"}, true};
    return ui::TStatusRow{{what, QString::number(count), Count(oldest)}, failing && count > 0};
  };
  std::vector<ui::TStatusRow> rows = {
      row("Queued", p.queued, p.oldestQueued, false),
      row("Refused", p.refused, p.oldestRefused, true),
      row("of unknown outcome", p.unknownOutcome, p.oldestUnknownOutcome, true),
      row("Dismissed", p.dismissed, p.oldestDismissed, false),
  };
  // Shown just while such a call is under way; this count comes without an oldest punch.
  if (r.punchesRead && p.inFlight > 0) rows.push_back({{"In a call to Factorial", QString::number(p.inFlight), "-"}});
  ui::FillStatusTable(TV_punches, rows);
}

}  // namespace qta

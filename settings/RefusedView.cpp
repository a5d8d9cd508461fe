/*
 * Lists the punches that Factorial refused and requeues or dismisses the selected ones. Show fills
 * the table from a snapshot and stores each punch's id and unknown mark in its cells, where
 * SelectedIds finds them again when a button is clicked. The click handlers ask for confirmation
 * where needed and pass the ids to Act, which has acting_ do the store's work and brings the
 * outcome to ActionEnded. One action runs at a time: UpdateButtons and both handlers ask acting_
 * for that. After success and failure alike ActionEnded emits ActionFinished and then Changed.
 */
#include "settings/RefusedView.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <set>

#include <QBrush>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "service/RefusedActions.h"
#include "settings/BackgroundCall.h"
#include "settings/SettingsContext.h"
#include "settings/StatusPage.h"
#include "settings/StatusTable.h"

namespace qta {

namespace {

// Item data beside the visible text: the id that the store knows the punch by, and whether its
// outcome is unknown.
constexpr int IdRole = Qt::UserRole;
constexpr int UnknownRole = Qt::UserRole + 1;
const QColor UnknownColour(0xB0, 0x50, 0x00);

constexpr const char* UnknownExplained =
    "Outcome unknown: the service stopped or lost the connection during the call to Factorial, so Factorial may "
    "already hold this punch. Check the employee's attendance in Factorial before requeueing it.";

// A report begins with the punch's own time, id and work code, which the row shows already, and may hold the
// request below its first line: the rest, on one line here, and whole in the tooltip.
QString ShownReport(const TdmDDBB::RefusedPunch& p) {
  // rfind with position 0 tests for a prefix only. A result "time=T / id=7 / workcode=1 / no
  // contract" of that same punch is shown as "no contract"; one that starts otherwise is shown
  // whole.
  const std::string own = "time=" + p.time + " / id=" + p.user_id + " / workcode=" + p.workcode + " / ";
  QString line = QString::fromStdString(p.result.rfind(own, 0) == 0 ? p.result.substr(own.size()) : p.result);
  // The pair goes first, or one "\r\n" would turn into two separators.
  line.replace("\r\n", " / ");
  line.replace('\n', " / ");
  line.replace('\r', " / ");
  return line;
}

QString Employee(const TdmDDBB::RefusedPunch& p) {
  return QString::fromStdString(p.name.empty() ? p.user_id : p.user_id + " " + p.name);
}

// Lets Show leave the table alone when a snapshot brings the same punches, in the same order, with
// the same reports. With both ends given, std::equal also tells lists of different length apart.
bool SameRows(const std::vector<TdmDDBB::RefusedPunch>& a, const std::vector<TdmDDBB::RefusedPunch>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TdmDDBB::RefusedPunch& x, const TdmDDBB::RefusedPunch& y) {
                      return x.id == y.id && x.result == y.result && x.time == y.time;
                    });
}

QString Punches(size_t n) { return n == 1 ? QString("1 punch") : QString("%1 punches").arg(n); }

// Why nothing moved, and what to do when it is this user's rights.
QString Failure(const std::string& error) {
  QString text = "Nothing moved: " + QString::fromStdString(error);
  if (::geteuid() != 0)
    text +=
        "\n\nRequeue and Dismiss change the punch database, which only root may write: start the settings "
        "program as root (sudo).";
  return text;
}

}  // namespace

TRefusedView::TRefusedView(TSettingsContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("TS_refused");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  L_refused_count = new QLabel(this);
  L_refused_count->setObjectName("L_refused_count");
  layout->addWidget(L_refused_count);

  // A status table whose rows are chosen, and which scrolls on its own; the report takes what the other columns
  // leave and its tooltip holds it whole.
  TV_refused = ui::StatusTable(this, "TV_refused", {"Employee", "Time", "Terminal", "Work code", "Outcome", "Report"});
  // Whole rows are selected because SelectedIds asks for selectedRows, which leaves out rows with
  // only some cells selected.
  TV_refused->setSelectionBehavior(QAbstractItemView::SelectRows);
  TV_refused->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TV_refused->setFocusPolicy(Qt::StrongFocus);
  TV_refused->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(TV_refused, 1);
  connect(TV_refused, &QTableWidget::itemSelectionChanged, this, &TRefusedView::UpdateButtons);

  L_refused_legend = new QLabel(
      "Outcome \"unknown\" (in brown): the service stopped or lost the connection during the call to Factorial, so "
      "Factorial may already hold the punch. Check the employee's attendance in Factorial before requeueing it.",
      this);
  L_refused_legend->setObjectName("L_refused_legend");
  L_refused_legend->setWordWrap(true);
  layout->addWidget(L_refused_legend);

  auto* buttons = new QHBoxLayout;
  B_requeue = new QPushButton("Requeue", this);
  B_requeue->setObjectName("B_requeue");
  B_requeue->setToolTip("Put the selected punches back into the queue: the next punch run sends them again");
  connect(B_requeue, &QPushButton::clicked, this, &TRefusedView::B_requeueClick);
  buttons->addWidget(B_requeue);
  B_dismiss = new QPushButton("Dismiss", this);
  B_dismiss->setObjectName("B_dismiss");
  B_dismiss->setToolTip("Never send the selected punches");
  connect(B_dismiss, &QPushButton::clicked, this, &TRefusedView::B_dismissClick);
  buttons->addWidget(B_dismiss);
  L_refused_result = new QLabel(this);
  L_refused_result->setObjectName("L_refused_result");
  L_refused_result->setWordWrap(true);
  buttons->addWidget(L_refused_result, 1);
  layout->addLayout(buttons);

  // Made before the first call of UpdateButtons, which asks acting_ whether an action runs.
  acting_ = new TBackgroundCall(this);
  UpdateButtons();
}

// An action under way is waited for: the store commits or rolls back whole.
TRefusedView::~TRefusedView() = default;

void TRefusedView::Show(const TStatusSnapshot& snapshot) {
  // -1 stands for a total that was not read; it is never above the number shown, so the plain
  // count appears. With 250 refused and 200 in the snapshot the text begins "The oldest 200 of 250
  // refused punches".
  const int total = snapshot.report.punchesRead ? snapshot.report.punches.refused : -1;
  if (!snapshot.refusedError.empty()) {
    L_refused_count->setText("The refused punches cannot be read: " + QString::fromStdString(snapshot.refusedError));
    L_refused_count->setStyleSheet("color: red;");
  } else {
    L_refused_count->setStyleSheet("");
    const size_t shown = snapshot.refused.size();
    L_refused_count->setText(total > static_cast<int>(shown)
                                 ? QString("The oldest %1 of %2 refused punches; the next ones follow as these are "
                                           "handled.")
                                       .arg(shown)
                                       .arg(total)
                                 : QString("%1 refused by Factorial.").arg(Punches(shown)));
  }
  // The rows follow the snapshot after a read error too. Returning here leaves the user's
  // selection and scroll position untouched between equal snapshots.
  if (SameRows(shown_, snapshot.refused)) return;

  int unknown = 0;
  // Read from the old items, so before the table is refilled; ids are kept rather than row
  // numbers, because a punch may stand in another row afterwards.
  const std::vector<long long> selected = SelectedIds(&unknown);
  const std::set<long long> keep(selected.begin(), selected.end());
  shown_ = snapshot.refused;
  // Otherwise the selection changes of the refill would run UpdateButtons through
  // itemSelectionChanged; the one call at the end replaces them.
  const QSignalBlocker quiet(TV_refused);
  TV_refused->clearSelection();
  TV_refused->setRowCount(static_cast<int>(shown_.size()));
  for (int r = 0; r < TV_refused->rowCount(); ++r) {
    const TdmDDBB::RefusedPunch& p = shown_[static_cast<size_t>(r)];
    const QStringList cells = {Employee(p),
                               QString::fromStdString(p.time),
                               QString::fromStdString(p.device),
                               QString::fromStdString(p.workcode),
                               p.outcomeUnknown ? "unknown" : "refused",
                               ShownReport(p)};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setData(IdRole, p.id);
      item->setData(UnknownRole, p.outcomeUnknown);
      item->setToolTip(p.outcomeUnknown ? QString(UnknownExplained) + "\n\n" + QString::fromStdString(p.result)
                                        : QString::fromStdString(p.result));
      if (p.outcomeUnknown) item->setForeground(QBrush(UnknownColour));
      TV_refused->setItem(r, c, item);
    }
    if (keep.count(p.id))
      TV_refused->selectionModel()->select(TV_refused->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  TV_refused->resizeRowsToContents();
  UpdateButtons();
}

// selectedRows gives one index per row, so a punch counts once although all its cells carry the
// id. *unknown starts from zero, whatever the caller passed in.
std::vector<long long> TRefusedView::SelectedIds(int* unknown) const {
  std::vector<long long> ids;
  *unknown = 0;
  for (const QModelIndex& row : TV_refused->selectionModel()->selectedRows()) {
    const QTableWidgetItem* item = TV_refused->item(row.row(), 0);
    if (item == nullptr) continue;
    ids.push_back(item->data(IdRole).toLongLong());
    if (item->data(UnknownRole).toBool()) ++*unknown;
  }
  return ids;
}

void TRefusedView::B_requeueClick() {
  int unknown = 0;
  // The ids are taken before the question is put, so the action covers the rows that the user
  // chose even if the table is refilled meanwhile.
  std::vector<long long> ids = SelectedIds(&unknown);
  if (ids.empty() || acting_->Running()) return;
  // %3 occurs twice and arg fills both places: with one such punch the text says "1 of the
  // selected punches is of unknown outcome", that Factorial "may already hold it" and that a
  // requeue "could enter it twice".
  if (unknown > 0 &&
      !context_.Dialogs.Confirm(
          this, QString("%1 of the selected punches %2 of unknown outcome: the service stopped or lost the connection "
                        "during the call to Factorial, so Factorial may already hold %3, and a requeue could enter "
                        "%3 twice. Check the employees' attendance in Factorial first.\n\nRequeue anyway?")
                    .arg(unknown)
                    .arg(unknown == 1 ? "is" : "are")
                    .arg(unknown == 1 ? "it" : "them")))
    return;
  Act(TAction::Requeue, std::move(ids));
}

void TRefusedView::B_dismissClick() {
  int unknown = 0;
  std::vector<long long> ids = SelectedIds(&unknown);
  if (ids.empty() || acting_->Running()) return;
  if (!context_.Dialogs.Confirm(
          this, QString("Dismiss %1? A dismissed punch is never sent to Factorial.").arg(Punches(ids.size()))))
    return;
  Act(TAction::Dismiss, std::move(ids));
}

void TRefusedView::Act(TAction action, std::vector<long long> ids) {
  TdmDDBB::RefusedChoice choice;
  choice.kind = TdmDDBB::RefusedChoice::Kind::Ids;
  choice.ids = std::move(ids);
  L_refused_result->setText(action == TAction::Requeue ? "Requeueing..." : "Dismissing...");
  L_refused_result->setStyleSheet("");
  // Off the window's thread: the store waits out a commit of the service.
  acting_->Start([this, action, choice]() -> std::function<void()> {
    // The work touches no widget. What it did or raised travels in done, copied into the returned
    // closure, and the widgets are left to ActionEnded.
    TActionDone done;
    try {
      if (action == TAction::Requeue) {
        const refused::RequeueDone requeued = refused::Requeue(choice);
        // moved counts the already queued punches too: three moved, one of them queued before,
        // gives "3 punches moved back to the queue" and then "1 queued already".
        const auto twice = std::count_if(requeued.moved.begin(), requeued.moved.end(),
                                         [](const TdmDDBB::Requeued& r) { return r.alreadyQueued; });
        done.summary = Punches(requeued.moved.size()) + " moved back to the queue; the next punch run delivers them.";
        if (twice > 0) done.summary += QString(" %1 queued already, not queued twice.").arg(twice);
      } else {
        done.summary = Punches(refused::Dismiss(choice).size()) + " dismissed, never to be sent.";
      }
    } catch (const std::exception& e) {
      done.error = e.what();
    }
    return [this, done] { ActionEnded(done); };
  });
  UpdateButtons();
}

void TRefusedView::ActionEnded(const TActionDone& done) {
  UpdateButtons();
  if (done.error.empty()) {
    L_refused_result->setText(done.summary);
  } else {
    L_refused_result->setText(Failure(done.error));
    L_refused_result->setStyleSheet("color: red;");
    context_.Dialogs.Message(this, Failure(done.error), TDialogRunner::TMessageKind::Warning);
  }
  emit ActionFinished();
  emit Changed();
}

// The selection and the running action change independently, so this runs on a selection change,
// after a refill, and at the start and the end of an action.
void TRefusedView::UpdateButtons() {
  const bool chosen = TV_refused->selectionModel()->hasSelection() && !acting_->Running();
  B_requeue->setEnabled(chosen);
  B_dismiss->setEnabled(chosen);
}

}  // namespace qta

/*
 * Builds the check page and runs the configuration check behind it. A click marks the page busy
 * and passes the check to the peer worker; the findings come back in a shared vector, and the end
 * handler turns them into table rows and a summary line. The table then holds the sole copy of the
 * findings, so copying rebuilds them from the cell texts and depends on the column order used when
 * filling.
 */
#include "settings/CheckView.h"

#include <memory>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "service/ConfigCheck.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"

namespace qta {
namespace {

constexpr int Margin = 5;
constexpr int BusyBarWidth = 120;
constexpr int SubjectWidth = 150;
constexpr int ProblemWidth = 220;

}  // namespace

TCheckView::TCheckView(TSettingsContext& context, std::string folder, QWidget* parent)
    : QWidget(parent), context_(context), folder_(std::move(folder)) {
  setObjectName("TI_check");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(Margin, Margin, Margin, Margin);
  page->setSpacing(Margin);

  auto* row = new QHBoxLayout;
  row->setSpacing(Margin);
  B_check = new QPushButton("Check", this);
  B_check->setObjectName("B_check");
  B_check->setToolTip(
      "Looks at the settings and asks every terminal, the cloud service and every Factorial "
      "account, as QTA_TALVORA check does");
  connect(B_check, &QPushButton::clicked, this, &TCheckView::B_checkClick);
  row->addWidget(B_check);
  PB_checking = new QProgressBar(this);
  PB_checking->setObjectName("PB_checking");
  PB_checking->setRange(0, 0);  // no known length: it only moves
  PB_checking->setTextVisible(false);
  PB_checking->setFixedWidth(BusyBarWidth);
  PB_checking->hide();
  row->addWidget(PB_checking);
  L_check_result = new QLabel("Not checked yet.", this);
  L_check_result->setObjectName("L_check_result");
  L_check_result->setWordWrap(true);
  L_check_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(L_check_result, 1);
  page->addLayout(row);

  TV_findings = new QTableWidget(0, 3, this);
  TV_findings->setObjectName("TV_findings");
  TV_findings->setHorizontalHeaderLabels({"Subject", "Problem", "What to do"});
  TV_findings->verticalHeader()->hide();
  TV_findings->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TV_findings->setSelectionBehavior(QAbstractItemView::SelectRows);
  TV_findings->setAlternatingRowColors(true);
  TV_findings->setWordWrap(true);
  TV_findings->setColumnWidth(0, SubjectWidth);
  TV_findings->setColumnWidth(1, ProblemWidth);
  TV_findings->horizontalHeader()->setStretchLastSection(true);
  // A long what-to-do (a whole command line) is read in full: rows grow to their wrapped text.
  connect(TV_findings->horizontalHeader(), &QHeaderView::sectionResized, TV_findings,
          &QTableWidget::resizeRowsToContents);
  // The selected findings as the command prints them, to paste the what-to-do into a shell.
  auto* copy = new QAction("Copy", TV_findings);
  copy->setShortcut(QKeySequence::Copy);
  // Limits the shortcut to when the table has the focus, so that it does not take the copy key
  // from the result label, whose text can be selected as well.
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, &TCheckView::CopySelected);
  TV_findings->addAction(copy);
  // Makes the table's context menu out of its actions, here Copy.
  TV_findings->setContextMenuPolicy(Qt::ActionsContextMenu);
  page->addWidget(TV_findings, 1);
}

void TCheckView::B_checkClick() {
  // The disabled button doubles as the mark of a running check, so a direct call of this public
  // method cannot start a second one.
  if (!B_check->isEnabled()) return;
  SetBusy(true);
  // Shared by both lambdas: the worker fills it and the end handler reads it afterwards, with no
  // member of the widget touched from the worker thread. The folder is copied into the work for
  // the same reason.
  auto findings = std::make_shared<std::vector<check::Finding>>();
  context_.Peers.Run(
      this, [folder = folder_, findings](TPeerClients&) { *findings = check::CheckEverything(folder); },
      [this, findings](const std::string& error) {
        SetBusy(false);
        // Emptied before the outcome is looked at, so that old findings do not stay beside a
        // failure or an all-clear.
        TV_findings->setRowCount(0);
        if (!error.empty()) {
          L_check_result->setText("The check could not be done: " + QStr(error));
        } else if (findings->empty()) {
          L_check_result->setText("All is well: no finding.");
        } else {
          for (const check::Finding& finding : *findings) {
            const int row = TV_findings->rowCount();
            TV_findings->insertRow(row);
            // The order must match the header labels and the order in which CopySelected reads the
            // cells back.
            const std::string* texts[] = {&finding.subject, &finding.problem, &finding.todo};
            for (int column = 0; column < 3; ++column) {
              auto* item = new QTableWidgetItem(QStr(*texts[column]));
              item->setToolTip(item->text());
              TV_findings->setItem(row, column, item);
            }
          }
          // Needed here because the header's resize signal comes with a change of column width,
          // not with new rows.
          TV_findings->resizeRowsToContents();
          L_check_result->setText(findings->size() == 1 ? "1 finding:"
                                                        : QString::number(findings->size()) + " findings:");
        }
        emit CheckFinished();
      });
}

void TCheckView::CopySelected() {
  QStringList lines;
  for (int row = 0; row < TV_findings->rowCount(); ++row) {
    // Column 0 can speak for the row because selection goes by whole rows; its item exists because
    // filling sets an item in each of the three columns.
    if (!TV_findings->item(row, 0)->isSelected()) continue;
    const check::Finding finding{Std(TV_findings->item(row, 0)->text()), Std(TV_findings->item(row, 1)->text()),
                                 Std(TV_findings->item(row, 2)->text())};
    lines << QStr(check::FindingLine(finding));
  }
  // With nothing selected the clipboard keeps what it had.
  if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join('\n'));
}

// Leaving the busy state does not touch the result text, so the caller has to replace the progress
// message itself.
void TCheckView::SetBusy(bool busy) {
  B_check->setEnabled(!busy);
  PB_checking->setVisible(busy);
  if (busy) L_check_result->setText("Checking the settings, the terminals, the cloud service and the accounts...");
}

}  // namespace qta

#include "settings/CheckView.h"

#include <memory>
#include <vector>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "service/ConfigCheck.h"
#include "settings/SettingsContext.h"

namespace qta {
namespace {

constexpr int Margin = 5;
constexpr int BusyBarWidth = 120;
constexpr int SubjectWidth = 200;
constexpr int ProblemWidth = 320;

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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

  TV_findings = new QTreeWidget(this);
  TV_findings->setObjectName("TV_findings");
  TV_findings->setColumnCount(3);
  TV_findings->setHeaderLabels({"Subject", "Problem", "What to do"});
  TV_findings->setRootIsDecorated(false);
  TV_findings->setAlternatingRowColors(true);
  TV_findings->setWordWrap(true);
  TV_findings->setUniformRowHeights(false);
  TV_findings->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TV_findings->setColumnWidth(0, SubjectWidth);
  TV_findings->setColumnWidth(1, ProblemWidth);
  TV_findings->header()->setStretchLastSection(true);
  page->addWidget(TV_findings, 1);
}

void TCheckView::B_checkClick() {
  if (!B_check->isEnabled()) return;
  SetBusy(true);
  auto findings = std::make_shared<std::vector<check::Finding>>();
  context_.Peers.Run(
      this, [folder = folder_, findings](TPeerClients&) { *findings = check::CheckEverything(folder); },
      [this, findings](const std::string& error) {
        SetBusy(false);
        TV_findings->clear();
        if (!error.empty()) {
          L_check_result->setText("The check could not be done: " + Text(error));
        } else if (findings->empty()) {
          L_check_result->setText("All is well: no finding.");
        } else {
          for (const check::Finding& finding : *findings) {
            auto* item =
                new QTreeWidgetItem(TV_findings, {Text(finding.subject), Text(finding.problem), Text(finding.todo)});
            for (int column = 0; column < 3; ++column) item->setToolTip(column, item->text(column));
          }
          L_check_result->setText(findings->size() == 1 ? "1 finding:"
                                                        : QString::number(findings->size()) + " findings:");
        }
        emit CheckFinished();
      });
}

void TCheckView::SetBusy(bool busy) {
  B_check->setEnabled(!busy);
  PB_checking->setVisible(busy);
  if (busy) L_check_result->setText("Checking the settings, the terminals, the cloud service and the accounts...");
}

}  // namespace qta

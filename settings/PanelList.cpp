/*
 * Keeps settings panels stacked in a scroll area and switches them as a group. A panel is made by
 * NewPanel, filled by the caller and then placed by Append; panels_ holds it from the first step
 * on, the layout only from the last. An item given to InsertFirst is in the layout alone, so
 * SetVisible and SetEnabled leave it as it is.
 */
#include "settings/PanelList.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qta {

namespace {

// A list item with its heading label at the top and its separating line at the bottom.
QFrame* PanelItem(const QString& heading, int height) {
  auto* panel = new QFrame;
  panel->setFixedHeight(height);
  auto* line = new QFrame(panel);
  line->setObjectName("Line");
  line->setStyleSheet("background-color: rgba(0, 0, 139, 102);");  // dark blue at opacity 0.4
  auto* label = new QLabel(heading.toUpper(), panel);
  label->setObjectName("L_heading");
  label->setStyleSheet("color: green; font-weight: bold; padding-left: 16px;");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  label->setFixedHeight(25);
  line->setFixedHeight(1);
  layout->addWidget(label);
  layout->addStretch();
  layout->addWidget(line);
  return panel;
}

}  // namespace

TPanelList::TPanelList(QWidget* parent) : area_(new QScrollArea(parent)) {
  area_->setObjectName("LB_components");
  area_->setFrameShape(QFrame::NoFrame);
  area_->setWidgetResizable(true);
  area_->setFocusPolicy(Qt::NoFocus);
  auto* items = new QWidget;
  items->setObjectName("LB_components_items");
  layout_ = new QVBoxLayout(items);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addStretch();
  area_->setWidget(items);
}

QWidget* TPanelList::Items() const { return area_->widget(); }

QFrame* TPanelList::NewPanel(const QString& heading, int height) {
  QFrame* panel = PanelItem(heading, height);
  // Hidden because it has no parent until Append, and a parentless widget that is shown becomes a
  // window of its own.
  panel->hide();
  panels_.push_back(panel);
  return panel;
}

// With two items placed, count() is 3 with the stretch, and the new one goes in at index 2.
void TPanelList::Append(QFrame* panel) {
  // Before the stretch that keeps the panels at the top.
  layout_->insertWidget(layout_->count() - 1, panel);
}

void TPanelList::InsertFirst(QFrame* item) { layout_->insertWidget(0, item); }

void TPanelList::SetVisible(bool visible) {
  for (QFrame* panel : panels_) panel->setVisible(visible);
}

void TPanelList::SetEnabled(bool enabled) {
  for (QFrame* panel : panels_) panel->setEnabled(enabled);
}

}  // namespace qta

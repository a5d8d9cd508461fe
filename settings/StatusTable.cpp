#include "settings/StatusTable.h"

#include <algorithm>

#include <QBrush>
#include <QHeaderView>
#include <QTableWidget>

namespace qta::ui {

namespace {
constexpr int WidestColumn = 260;
}  // namespace

QTableWidget* StatusTable(QWidget* parent, const QString& name, const QStringList& headers) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  return table;
}

void FillStatusTable(QTableWidget* table, const std::vector<TStatusRow>& rows) {
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < table->rowCount(); ++r) {
    const TStatusRow& row = rows[static_cast<size_t>(r)];
    for (int c = 0; c < table->columnCount(); ++c) {
      auto* item = new QTableWidgetItem(c < row.cells.size() ? row.cells[c] : QString());
      item->setToolTip(item->text());  // a long error is read whole here
      if (row.failing) item->setForeground(QBrush(Qt::red));
      table->setItem(r, c, item);
    }
  }
  table->resizeColumnsToContents();
  // A long error is cut (its tooltip holds it whole) rather than widening the window.
  for (int c = 0; c < table->columnCount(); ++c)
    table->setColumnWidth(c, std::min(table->columnWidth(c), WidestColumn));
  table->resizeRowsToContents();
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  table->setFixedHeight(height);
}

}  // namespace qta::ui

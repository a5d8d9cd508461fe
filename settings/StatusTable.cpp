/*
 * Makes tables that cannot be edited, selected or focused, and fills them with rows of text.
 * StatusTable sets the fixed looks once; FillStatusTable may be called again with other rows and
 * sets the height to fit them, which is why the scroll bars are off.
 */
#include "settings/StatusTable.h"

#include <QBrush>
#include <QHeaderView>
#include <QTableWidget>

namespace qta::ui {

QTableWidget* StatusTable(QWidget* parent, const QString& name, const QStringList& headers) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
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
      // A row may have fewer cells than the table has columns; the rest stay blank. setItem takes
      // the item over and deletes the one it replaces.
      auto* item = new QTableWidgetItem(c < row.cells.size() ? row.cells[c] : QString());
      item->setToolTip(c < row.tips.size() && !row.tips[c].isEmpty() ? row.tips[c] : item->text());
      if (row.failing) item->setForeground(QBrush(Qt::red));
      table->setItem(r, c, item);
    }
  }
  table->resizeRowsToContents();
  // Summed after the rows were resized. Header 24, frame 1 and two rows of 20 give 24 + 2 + 40 =
  // 66.
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  table->setFixedHeight(height);
}

}  // namespace qta::ui

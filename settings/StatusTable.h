#pragma once
// The read-only tables of the status page: rows of text, a failing row in red, as tall as its rows so that
// the tab scrolls as a whole.

#include <vector>

#include <QStringList>

class QTableWidget;
class QWidget;

namespace qta::ui {

struct TStatusRow {
  QStringList cells;
  bool failing = false;
};

QTableWidget* StatusTable(QWidget* parent, const QString& name, const QStringList& headers);
void FillStatusTable(QTableWidget* table, const std::vector<TStatusRow>& rows);

}  // namespace qta::ui

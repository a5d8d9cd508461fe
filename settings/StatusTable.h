#pragma once
// The read-only tables of the status page: rows of text, a failing row in red, as tall as its rows so that
// the tab scrolls as a whole. The last column takes the width the others leave and cuts what does not fit (its
// tooltip holds it whole).

#include <utility>
#include <vector>

#include <QStringList>

class QTableWidget;
class QWidget;

namespace qta::ui {

struct TStatusRow {
  TStatusRow(QStringList cells_ = {}, bool failing_ = false, QStringList tips_ = {})
      : cells(std::move(cells_)), failing(failing_), tips(std::move(tips_)) {}
  QStringList cells;
  bool failing = false;
  QStringList tips;  // a cell's tooltip where it says more than the cell; else the cell's text
};

QTableWidget* StatusTable(QWidget* parent, const QString& name, const QStringList& headers);
void FillStatusTable(QTableWidget* table, const std::vector<TStatusRow>& rows);

}  // namespace qta::ui

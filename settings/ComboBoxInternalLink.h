#pragma once
// TComboBoxInternalLink: a mapping list of a Factorial account page. Each item carries the Factorial field it
// stands for; the list stores the selected one under its key and, while its selected label differs from
// si_origen_diferent_de, forces its linked list to llavors_desti and locks it.

#include <QComboBox>
#include <QLabel>
#include <QPointer>

namespace qta {

class TComboBoxInternalLink : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  // The caption goes with the list.
  ~TComboBoxInternalLink() override;

  static constexpr int ValueRole = Qt::UserRole;

  TComboBoxInternalLink* linked = nullptr;
  QString si_origen_diferent_de;
  QString llavors_desti;
  QPointer<QLabel> etiqueta;
  // The control before this one in a row of custom-field lists.
  QPointer<QWidget> anterior;

  // The selected item's value; empty when nothing is selected.
  QString Value() const { return currentIndex() < 0 ? QString() : currentData(ValueRole).toString(); }
  // Applies the link to the linked list for the label now selected.
  void ApplyLink();
};

}  // namespace qta

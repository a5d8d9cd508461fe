#pragma once
// TEditNumeric: an edit that takes only the digits 0 to 9 and backspace as typed characters; keys that type
// nothing (arrows, Delete, shortcuts) work as usual.

#include <QLineEdit>

namespace qta {

class TEditNumeric : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qta

/*
 * Asks for one text through a small dialog that holds a text field and a drop-down list in the
 * same place. Each static call builds its own dialog, hides the control it does not need and hands
 * the dialog to the runner. An OK without a usable answer runs the same dialog again with its
 * contents kept, and _text is written only on success.
 */
#include "settings/WindowToGetString.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "settings/DialogRunner.h"
#include "settings/WheelGuard.h"
#include "settings/WindowPlacement.h"

namespace qta {

TFGetString::TFGetString(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FGetString");
  setFixedSize(232, 100);
  E_string = new QLineEdit(this);
  E_string->setObjectName("E_string");
  E_string->setGeometry(16, 20, 200, 22);
  CB_string = new QComboBox(this);
  TakeWheelOnlyWithFocus(CB_string);
  CB_string->setObjectName("CB_string");
  CB_string->setGeometry(16, 20, 200, 22);
  Btn_OK = new QPushButton("OK", this);
  Btn_OK->setObjectName("Btn_OK");
  Btn_OK->setDefault(true);
  Btn_OK->setGeometry(16, 60, 96, 26);
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  Btn_Cancel->setGeometry(120, 60, 96, 26);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes after setFixedSize, since centring works from the dialog's current size.
  CentreOn(*this, owner);
}

bool TFGetString::Execute(TDialogRunner& runner, QWidget* owner, const QString& _caption, QString& _text,
                          const QString& _text_prompt, bool _password) {
  TFGetString dialog(owner);
  dialog.CB_string->hide();
  dialog.E_string->show();
  dialog.setWindowTitle(_caption);
  dialog.E_string->setText(_text);
  dialog.E_string->setEchoMode(_password ? QLineEdit::Password : QLineEdit::Normal);
  dialog.E_string->setPlaceholderText(_text_prompt);
  while (runner.Run(dialog) == QDialog::Accepted) {
    // Trimming serves the blank test only: "  " is asked for again, while " a " is returned with
    // its spaces.
    if (!dialog.E_string->text().trimmed().isEmpty()) {
      _text = dialog.E_string->text();
      return true;
    }
  }
  return false;
}

bool TFGetString::ExecuteComboBox(TDialogRunner& runner, QWidget* owner, const QString& _caption, QString& _text,
                                  const QString& _csv_items) {
  TFGetString dialog(owner);
  dialog.E_string->hide();
  dialog.CB_string->show();
  dialog.CB_string->clear();
  dialog.setWindowTitle(_caption);
  // An empty text splits into one empty item, which is removed below, leaving nothing to choose.
  QStringList items = _csv_items.split(';');
  // A final ";" closes the last item rather than opening an empty one.
  if (!items.isEmpty() && items.back().isEmpty()) items.removeLast();
  dialog.CB_string->addItems(items);
  // Adding items to an empty list selects the first; -1 undoes that, so OK needs a deliberate
  // choice.
  dialog.CB_string->setCurrentIndex(-1);
  while (runner.Run(dialog) == QDialog::Accepted) {
    if (dialog.CB_string->currentIndex() >= 0) {
      _text = dialog.CB_string->currentText();
      return true;
    }
  }
  return false;
}

}  // namespace qta

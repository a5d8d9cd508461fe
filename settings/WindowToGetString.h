#pragma once
// TFGetString: asks for one text, typed into E_string or chosen from the drop-down list CB_string.

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qta {

class TDialogRunner;

class TFGetString : public QDialog {
  Q_OBJECT

 public:
  explicit TFGetString(QWidget* owner);

  // Typed form: true once "OK" is pressed with a text that is not blank; _text is then the text as typed.
  static bool Execute(TDialogRunner& runner, QWidget* owner, const QString& _caption, QString& _text,
                      const QString& _text_prompt, bool _password);
  // List form: the ";"-separated items; true once "OK" is pressed with an item chosen; _text is its text.
  static bool ExecuteComboBox(TDialogRunner& runner, QWidget* owner, const QString& _caption, QString& _text,
                              const QString& _csv_items);

  QLineEdit* E_string;
  QComboBox* CB_string;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
};

}  // namespace qta

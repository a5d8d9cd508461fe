#pragma once
// TFNewToken: asks for a new OAuth2 authorization code of one Factorial account, showing why it is needed and
// where the code is had (the account's authorization URL).

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qta {

class TDialogRunner;

class TFNewToken : public QDialog {
  Q_OBJECT

 public:
  explicit TFNewToken(QWidget* owner);

  // True when "Token" is pressed; _code is then the code as typed.
  static bool Execute(TDialogRunner& runner, QWidget* owner, const QString& _account_name,
                      const QString& _eMessageError, QString& _code);

  QPlainTextEdit* M_NewToken;
  QLineEdit* E_Account_Name;
  QLineEdit* E_NewToken_Code;
  QPushButton* Btn_Token;
  QPushButton* Btn_Cancel;
};

}  // namespace qta

/*
 * Asks the user for an authorization code in a small fixed-size dialog and hands it back to the
 * caller. Execute builds the dialog for a single question, fills in the account and the message,
 * and lets the given TDialogRunner run it. The buttons merely accept or reject; Execute turns that
 * result into its return value and reads the code only after acceptance.
 */
#include "settings/NewToken.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "settings/DialogRunner.h"
#include "settings/WindowPlacement.h"

namespace qta {

TFNewToken::TFNewToken(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FNewToken");
  setFixedSize(408, 228);
  M_NewToken = new QPlainTextEdit(this);
  M_NewToken->setObjectName("M_NewToken");
  M_NewToken->setReadOnly(true);
  M_NewToken->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  M_NewToken->setGeometry(5, 5, 398, 116);
  auto* account = new QLabel("Account:", this);
  account->setGeometry(16, 131, 60, 22);
  E_Account_Name = new QLineEdit("--account name--", this);
  E_Account_Name->setObjectName("E_Account_Name");
  E_Account_Name->setReadOnly(true);
  E_Account_Name->setGeometry(80, 131, 312, 22);
  auto* code = new QLabel("Code:", this);
  code->setGeometry(16, 159, 60, 22);
  E_NewToken_Code = new QLineEdit(this);
  E_NewToken_Code->setObjectName("E_NewToken_Code");
  E_NewToken_Code->setPlaceholderText("-- code --");
  E_NewToken_Code->setGeometry(80, 159, 312, 22);
  Btn_Token = new QPushButton("Token", this);
  Btn_Token->setObjectName("Btn_Token");
  // As the default button it also answers Enter in the code field.
  Btn_Token->setDefault(true);
  Btn_Token->setGeometry(216, 192, 85, 26);
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  Btn_Cancel->setGeometry(307, 192, 85, 26);
  connect(Btn_Token, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFNewToken::Execute(TDialogRunner& runner, QWidget* owner, const QString& _account_name,
                         const QString& _eMessageError, QString& _code) {
  // Lives on the stack, so the code must be copied out before returning.
  TFNewToken dialog(owner);
  dialog.setWindowTitle("OAuth2 - New Token for Account \"" + _account_name + "\"");
  dialog.E_Account_Name->setText(_account_name);
  dialog.E_NewToken_Code->clear();
  dialog.M_NewToken->setPlainText(_eMessageError);
  CentreOn(dialog, owner ? owner->window() : nullptr);
  // On any result but Accepted, _code keeps the caller's value. An accepted code may be empty, as
  // nothing here checks it.
  if (runner.Run(dialog) != QDialog::Accepted) return false;
  _code = dialog.E_NewToken_Code->text();
  return true;
}

}  // namespace qta

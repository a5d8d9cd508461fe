/*
 * Answers each step with Qt's own modal call, which returns only once the window is closed; a
 * subclass changes the answers by overriding the virtual functions.
 */
#include "settings/DialogRunner.h"

#include <QFileDialog>
#include <QMessageBox>

#include "common/APIRegistry.h"

namespace qta {

int TDialogRunner::Run(QDialog& dialog) { return dialog.exec(); }

void TDialogRunner::Message(QWidget* parent, const QString& text, TMessageKind kind) {
  // Read at each call, so a changed title shows in the next box.
  const QString title = QString::fromStdString(App().AppTitle);
  if (kind == TMessageKind::Warning) QMessageBox::warning(parent, title, text);
  else QMessageBox::information(parent, title, text);
}

bool TDialogRunner::Confirm(QWidget* parent, const QString& question) {
  // No is the default button, so a stray Enter does not confirm; any result but Yes counts as No.
  return QMessageBox::question(parent, QString::fromStdString(App().AppTitle), question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString TDialogRunner::ChooseFile(QWidget* parent, const QString& folder, const QString& fileName,
                                  const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), folder + "/" + fileName, filter);
}

QString TDialogRunner::ChooseDirectory(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace qta

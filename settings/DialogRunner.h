#pragma once
// TDialogRunner: the one place that shows a modal dialog, a message box or a file picker. Forms never call
// exec() themselves, so that tests can answer every modal step with a runner of their own and every flow runs
// headless.

#include <QDialog>
#include <QString>

class QWidget;

namespace qta {

class TDialogRunner {
 public:
  enum class TMessageKind { Information, Warning };

  virtual ~TDialogRunner() = default;
  // Shows the dialog modally; its result (QDialog::Accepted or QDialog::Rejected).
  virtual int Run(QDialog& dialog);
  // A message box with an OK button, titled with the application's title.
  virtual void Message(QWidget* parent, const QString& text, TMessageKind kind = TMessageKind::Information);
  // A question with Yes and No; true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& question);
  // A file to open, starting in folder with fileName proposed; empty when cancelled.
  virtual QString ChooseFile(QWidget* parent, const QString& folder, const QString& fileName, const QString& filter);
  // A folder, starting at start; empty when cancelled.
  virtual QString ChooseDirectory(QWidget* parent, const QString& title, const QString& start);
};

}  // namespace qta

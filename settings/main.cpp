// QTA_TALVORA_Settings: the administrator's desktop program.
#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include "platform/shell/CodePage.h"
#include "settings/DialogRunner.h"
#include "settings/Main.h"
#include "settings/SettingsContext.h"

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  QApplication app(argc, argv);
  // Creating the service looks for its program in the current folder, which is this program's own.
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  qta::TDialogRunner dialogs;
  try {
    qta::TSettingsContext context(dialogs);
    qta::TFMain window(context);
    window.show();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "QTA_TALVORA_Settings", QString::fromStdString(e.what()));
    return 1;
  }
}

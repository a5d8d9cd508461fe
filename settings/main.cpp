// QTA_TALVORA_Settings: the administrator's desktop program.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include "platform/shell/CodePage.h"
#include "settings/DialogRunner.h"
#include "settings/Main.h"
#include "settings/RootNeeded.h"
#include "settings/SettingsContext.h"

namespace {

constexpr const char* Usage =
    "Usage: QTA_TALVORA_Settings\n"
    "The window an administrator configures the QTA_TALVORA service with: terminals, Factorial accounts, task\n"
    "timers and the service itself. It runs as root (the desktop entry asks for an administrator's password\n"
    "through pkexec) and edits the settings hive (QTA_REGISTRY, default /var/lib/qta/hklm.db) with the\n"
    "deployment file's key (QTA_DEPLOYMENT, default /etc/qta/qta-deployment.ini).\n"
    "  --help      this text\n"
    "  --version   the version\n";

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  // Both options are answered before QApplication is built, so they work without a display and
  // without root.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("QTA_TALVORA_Settings %s\n", QTA_VERSION);
    return 0;
  }
  // Fetched and printed before QApplication is built, because building it ends the process when
  // there is no display and the reason would then go unseen. With a display the same text is shown
  // again in a box, and the program ends with 1 before the settings context is made.
  const auto rootNeeded = qta::RootNeededMessage();
  if (rootNeeded) std::fprintf(stderr, "QTA_TALVORA_Settings: %s\n", rootNeeded->c_str());
  QApplication app(argc, argv);
  if (rootNeeded) {
    QMessageBox::critical(nullptr, "QTA_TALVORA_Settings", QString::fromStdString(*rootNeeded));
    return 1;
  }
  // Creating the service looks for its program in the current folder, which is this program's own.
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  // Declared ahead of the context and the window that work with it, so that it is destroyed after
  // them.
  qta::TDialogRunner dialogs;
  try {
    qta::TSettingsContext context(dialogs);
    qta::TFMain window(context);
    window.show();
    return app.exec();
  } catch (const std::exception& e) {
    // The application object still exists here, so a failure while the context or the window is
    // being built can be shown in a box.
    QMessageBox::critical(nullptr, "QTA_TALVORA_Settings", QString::fromStdString(e.what()));
    return 1;
  }
}

// settings-screenshots DIR [FACTORIAL_URL]: renders the settings window, every panel kind and every dialog
// into PNG files in DIR (the application page too when a Factorial, such as factorial-sim, is given), so that
// the layout can be looked at without a desktop. settings-screenshots --screen FILE grabs the whole screen of
// the running display instead (to check the real program under a virtual X server).
//
// Runs on the settings hive, run folder and deployment file the environment names; scripts/screenshots gives
// it temporary ones.
#include <iostream>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "platform/shell/CodePage.h"
#include "settings/AppConfig.h"
#include "settings/DeviceBlock.h"
#include "settings/DeviceParameters.h"
#include "settings/FieldPanels.h"
#include "settings/Main.h"
#include "settings/NewToken.h"
#include "settings/NewVersion.h"
#include "settings/SettingsContext.h"
#include "settings/TabbedSets.h"
#include "settings/WindowToGetString.h"
#include "settings/screenshots/CheckLogShot.h"
#include "settings/screenshots/StatusPageShot.h"
#include "settings/screenshots/TestConsoleShot.h"

namespace {

// Grabs the widget as it is, so callers run Settle first where the layout has changed. A failed
// write is printed and does not alter the program's exit code.
void Save(QWidget& widget, const QString& file) {
  if (!widget.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

// Renders every dialog it is asked to show under the next name, then cancels it; messages are printed.
class GrabbingDialogs : public qta::TDialogRunner {
 public:
  explicit GrabbingDialogs(QString dir) : dir_(std::move(dir)) {}
  // File name without folder or extension. It stays set until it is replaced, so it has to be
  // changed before each dialog or the previous picture is overwritten; when empty, "dialog" is
  // used.
  QString next;
  // Shows the dialog without running it modally, since nobody is there to close it. Returning
  // Rejected sends the calling code down its cancel path.
  int Run(QDialog& dialog) override {
    dialog.show();
    QApplication::processEvents();
    Save(dialog, dir_ + "/" + (next.isEmpty() ? "dialog" : next) + ".png");
    dialog.hide();
    return QDialog::Rejected;
  }
  // A real message box would wait for a click and stop the run.
  void Message(QWidget*, const QString& text, TMessageKind) override {
    std::cerr << "message: " << text.toStdString() << "\n";
  }

 private:
  QString dir_;
};

// Several rounds, because handling one event, such as a layout change, can post others, such as a
// repaint.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The application page, its rows built from the break configurations of the Factorial at factorialUrl.
void RenderApplicationPage(qta::TFMain& window, const QString& dir, const std::string& factorialUrl) {
  const std::string folder = qta::App().AppSettingsFolder;
  qta::TAPIRegistry::SetString(folder, qta::keys::AccountName(1), "Company");
  qta::TAPIRegistry::SetString(folder, qta::keys::AccountUrl(1), factorialUrl);
  qta::TAPIRegistry::SetString(folder, qta::keys::AccountApiKey(1), qta::TCrypt::EncodeSecret("shot-key"));
  // A second terminal with a stored last read, so that the page has more than one device to show.
  qta::TAPIRegistry::SetString(folder, qta::keys::TerminalIp(2), "10.0.0.2");
  qta::TAPIRegistry::SetString(folder, qta::keys::LastRead(2), "2026-05-04 08:00:00");
  QEventLoop wait;
  // The page is ready when its signal comes and not when the click returns, so the wait is
  // prepared before the click.
  QObject::connect(&window, &qta::TFMain::ApplicationPageLoaded, &wait, &QEventLoop::quit);
  window.FAppConfigBtn_AccesAplicacioClick();
  wait.exec();
  Settle();
  Save(window, dir + "/window-application-page.png");
  window.TC->setCurrentWidget(window.TI_config);
  // Called from here because the console needs the account written above; without a Factorial
  // address neither picture is made.
  RenderTestConsole(window, dir);
}

// Renders the pictures in an order that matters, since all steps share one settings hive and see
// what earlier ones left in it. The check comes first, while no account or terminal has been
// written by the others; the status page comes after the application page and overwrites the
// terminals' settings.
int RenderAll(const QString& dir, const std::string& factorialUrl) {
  QDir().mkpath(dir);
  GrabbingDialogs dialogs(dir);
  qta::TSettingsContext context(dialogs);
  RenderCheckAndLog(context, dir);
  // An account page with one BioStar 2 custom-field list in its row.
  qta::TAPIRegistry::SetString("QTA_TALVORA_CONF", qta::keys::FactorialCustomFieldName(1, 1), "Badge");
  qta::TFMain window(context);
  window.show();
  Settle();
  Save(window, dir + "/window.png");
  // Panels are looked up by object name, here and below, so these texts must stay equal to the
  // names the window and the frame give them.
  Save(*window.findChild<QFrame*>("LBI_factorial"), dir + "/panel-factorial-account.png");
  if (!factorialUrl.empty()) RenderApplicationPage(window, dir, factorialUrl);
  RenderStatusPage(window, dir);

  // One panel of every kind, in a frame of the window's width.
  QWidget host;
  host.resize(550, 1400);
  // Owned by host, which deletes it at the end of this function.
  auto* frame = new qta::TFAppConfig(context, &host);
  frame->resize(550, 1400);
  // The names starting with "shot-" keep the sample panels apart from the program's real settings.
  frame->Fields().API_Field("shot-field", "API_Field", "text", false);
  frame->Fields().API_FieldNumeric("shot-numeric", "API_FieldNumeric", "443", 5);
  frame->Fields().API_FieldBool("shot-bool", "API_FieldBool", "Enabled", true);
  frame->Fields().API_OpenDialogField("shot-path", "API_OpenDialogField", QDir::tempPath() + "/file.txt",
                                      qta::TPathKind::OD_File);
  frame->Fields().API_FieldCombobox("shot-combo", "API_FieldCombobox", "id", "id;company_identifier");
  frame->Fields().TimerPeriodically_Afegir("shot-periodic", "TimerPeriodically_Afegir", 0, 30, true, "shot-enable",
                                           true, 0, 0);
  frame->Fields().TimerRepeatedly_Afegir("shot-repeated", "TimerRepeatedly_Afegir", 0, 5);
  frame->Sets().API_Multi_BasicAutheticator("shot-basic", "API_Multi_BasicAutheticator", "https://example.test", true);
  frame->Sets().API_Multi_APIKey("shot-key", "API_Multi_APIKey", "https://example.test", true);
  // Stored before the panel is added, so that its list has an address to show. The key is the
  // panel's name, "shot-url", followed by "-api-url-1".
  qta::TAPIRegistry::SetString(qta::App().AppSettingsFolder, "shot-url-api-url-1", "https://example.test/punch");
  frame->Sets().API_Multi_APIurl("shot-url", "API_Multi_APIurl", "Punches are also sent to these addresses.");
  frame->Fields().API_BasicAuthenticator("shot-single", "API_BasicAuthenticator", "A;B", 40, "Documentation text.",
                                         "-url", "URL", "-username", "User", "-password", "Password");
  frame->Fields().API_OAuth2("shot-oauth", "API_OAuth2", "https://example.test", "refresh_token");
  frame->VisualitzarSettings(false, true);
  auto* connection = frame->findChild<QFrame*>("LBI_qta_api");
  // Shown explicitly, so that it can be grabbed whatever the call above decided about its
  // visibility.
  connection->show();
  host.show();
  Settle();
  Save(*connection, dir + "/panel-biostar-connection.png");
  // mid(4) drops the first four characters, the "LBI_" of the object names: "LBI_qta_api" would
  // give "panel-qta_api.png".
  for (QFrame* panel : frame->lbiSettings()) Save(*panel, dir + "/panel-" + panel->objectName().mid(4) + ".png");
  Save(*frame->findChild<QFrame*>("P_service"), dir + "/panel-service.png");

  QString text;
  // Set before each Execute call, which reaches GrabbingDialogs::Run and takes its file name from
  // here.
  dialogs.next = "dialog-getstring-edit";
  qta::TFGetString::Execute(dialogs, &window, "Caption", text, "-- prompt --", false);
  dialogs.next = "dialog-getstring-list";
  qta::TFGetString::ExecuteComboBox(dialogs, &window, "New Biostar Custom User Field", text, "Field A;Field B");
  dialogs.next = "dialog-newversion";
  qta::TFNewVersion::Execute(dialogs, &window, "V.3.10.0",
                             "[ENG]Version %s of \"%s\" is available.\r\n[SPA]Version %s disponible.\r\n"
                             "Download: [https://example.test/download]",
                             "ENG");

  // Device rows as the application page stacks them, and the two dialogs of a row.
  const qta::json::Json breaks = qta::json::Json::parse(R"([{"id":7,"name":"Lunch"},{"id":9,"name":"Coffee"}])");
  // Written again because the status page pictures stored a date of 2026-12-20 under this key.
  qta::TAPIRegistry::SetString(qta::App().AppSettingsFolder, qta::keys::LastRead(2), "2026-05-04 08:00:00");
  qta::TAPIRegistry::SetString(qta::App().AppSettingsFolder, qta::keys::TnaKeyUrl(1, 5), "start");
  // Together with "start" in the line above, this ties key 5 of terminal 1 to the break with id 7,
  // "Lunch". The device code dialog further down is opened with the same choice, written
  // "start-7". These settings have to be stored before the device blocks are built.
  qta::TAPIRegistry::SetString(qta::App().AppSettingsFolder, qta::keys::TnaKeyId(1, 5), "7");
  qta::TAPIRegistry::SetInteger(qta::App().AppSettingsFolder, qta::keys::TnaKeyObservation(1, 5), 0);
  qta::TAPIRegistry::SetInteger(qta::App().AppSettingsFolder, qta::keys::OldTnaKeyObservation(1), 1);
  qta::TAPIRegistry::SetInteger(qta::App().AppSettingsFolder, qta::keys::OldTnaKeyObservation(2), 2);
  QWidget rows;
  rows.resize(550, 180);
  auto* stack = new QVBoxLayout(&rows);
  stack->setContentsMargins(0, 2, 0, 0);
  stack->setSpacing(2);
  stack->addWidget(new qta::ui::TDeviceBlock(dialogs, &window, "1", "127.0.0.1", true, true, breaks, false, false));
  stack->addWidget(new qta::ui::TDeviceBlock(dialogs, &window, "2", "10.0.0.2", true, true, breaks, true, true));
  // Takes up the rest of the 180 pixels, so that the two rows keep their own height at the top.
  stack->addStretch();
  rows.show();
  Settle();
  Save(rows, dir + "/device-rows.png");
  dialogs.next = "dialog-device-code";
  qta::TFDeviceParameters::Execute_SelectClockType(dialogs, &window, "1", "5", "start-7", breaks);
  dialogs.next = "dialog-device-start-date";
  qta::TFDeviceParameters::Execute_StartReadingDateFrom(dialogs, &window, "2", "2026-05-04 08:00:00");
  QString code;
  dialogs.next = "dialog-newtoken";
  qta::TFNewToken::Execute(dialogs, &window, "Account 1",
                           "ERROR FACTORIAL -> GET: 401 Unauthorized\r\n\r\nhttps://example.test/oauth/authorize?"
                           "client_id=id&redirect_uri=https://example.test/callback&response_type=code",
                           code);
  window.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Tested before the general count, because "DIR FACTORIAL_URL" has three arguments as well, the
  // program's name included.
  if (args.size() == 3 && args[1] == "--screen") {
    // Window 0 stands for the whole screen. A failed save gives exit code 1 here, unlike in the
    // rendering of a folder.
    const bool saved = app.primaryScreen()->grabWindow(0).save(args[2]);
    return saved ? 0 : 1;
  }
  if (args.size() != 2 && args.size() != 3) {
    std::cerr << "usage: settings-screenshots DIR [FACTORIAL_URL] | --screen FILE\n";
    return 2;
  }
  try {
    // An empty address makes RenderAll leave out the application page and the test console.
    return RenderAll(args[1], args.size() == 3 ? args[2].toStdString() : std::string());
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}

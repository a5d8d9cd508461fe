

/*
 * Builds the settings window from its Config, Application, Test and Status pages and runs the
 * account checks started there. FormCreate sets the program's identity, registers the settings
 * panels and connects the buttons that switch pages. Requests to Factorial go through
 * context_.Peers.Run, which takes the work and a completion that receives the error text, empty on
 * success. When access fails, AskForNewToken and then GrantToken obtain new tokens, and their
 * callback repeats the action that failed. Opening the application page and testing an account
 * share that path.
 */
#include "settings/Main.h"
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "service/LogFiles.h"
#include "settings/AppConfig.h"
#include "settings/CheckView.h"
#include "settings/FieldPanels.h"
#include "settings/LogView.h"
#include "settings/NewToken.h"
#include "settings/PeerWorker.h"
#include "settings/QtText.h"
#include "settings/ServicePanel.h"
#include "settings/SettingsContext.h"
#include "settings/StatusPage.h"
#include "settings/TabbedSets.h"
#include "settings/TestConsole.h"

namespace qta {

TFMain::TFMain(TSettingsContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("FMain");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  TC = new QTabWidget(this);
  TC->setObjectName("TC");
  layout->addWidget(TC);
  TI_config = new QWidget;
  TI_config->setObjectName("TI_config");
  auto* config = new QVBoxLayout(TI_config);
  config->setContentsMargins(0, 0, 0, 0);
  FAppConfig = new TFAppConfig(context_, TI_config);
  config->addWidget(FAppConfig);
  TC->addTab(TI_config, "Config");
  TI_aplicacio = BuildApplicationPage();
  TC->addTab(TI_aplicacio, "Application");
  TI_test = BuildTestPage();
  TC->addTab(TI_test, "Test");
  StatusPage = new TStatusPage(context_);
  TI_status = StatusPage;
  TC->addTab(TI_status, "Status");
  // Comes after the pages are built, because FormCreate connects buttons that belong to the test
  // and status pages.
  FormCreate();
  AddStatusViews();
}

// After FormCreate: the views look for the service's folders under the identity it sets.
void TFMain::AddStatusViews() {
  StatusPage->AddView(new TCheckView(context_, App().AppSettingsFolder), "Check");
  // Finding the log folder can throw. The Log tab is then still added, with the reason as its
  // text, and the window opens all the same.
  try {
    StatusPage->AddView(new TLogView(logs::ServiceLogsFolder()), "Log");
  } catch (const std::exception& e) {
    auto* unknown = new QLabel(QStr("The service's log folder is unknown: " + std::string(e.what())));
    unknown->setObjectName("L_log_unknown");
    unknown->setWordWrap(true);
    unknown->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    StatusPage->AddView(unknown, "Log");
  }
}

void TFMain::FormCreate() {
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters FACTORIAL T&&A Service >>", 1,
                  AppKind::Settings);
  L_aplicacio_header->setText("T&A FACTORIAL SERVICE");  // a plain label shows "&" as it is
  // With the tab bar hidden, pages are changed by the tool buttons connected at the end of this
  // method.
  TC->tabBar()->hide();
  FAppConfig->Inicialitzar(this, false, [this](QObject* sender) { ShowSettingsOnAccess(sender); });
  TC->setCurrentWidget(TI_config);
  FAppConfig->Fields().API_FieldCombobox(QKey(keys::HanvonId), "Factorial Id. to Hanvon Device",
                                         QKey(keys::HanvonIdEmployeeId),
                                         QKey(keys::HanvonIdEmployeeId) + ";" + QKey(keys::HanvonIdCompanyIdentifier));
  FAppConfig->Sets().API_Multi_IPPort(QKey(keys::TerminalSet), "Hanvon Devices",
                                      "F710-Alg-26;F710-Alg-31;F810-Alg-26;F810-Alg-31;F910-Alg-26;F910-Alg-31", true);
  FAppConfig->Sets().API_Multi_OAuth2(
      QKey(keys::AccountSet), "Multi-Account Access API FACTORIAL (OAuth2)",
      [this](QPushButton* test) { VerifyFactorialAPIAccessClick(test); },
      QString::fromStdString(deployment::Get("factorial", "base_url")), false);
  for (const auto& [task, heading] :
       {std::pair{keys::TaskRefreshPunch, "Refresh punch"}, std::pair{keys::TaskRefreshUsers, "Refresh users"}}) {
    // The schedule is in minutes and the panel wants hours and minutes: 90 repetition minutes
    // become 1 and 30, a start at minute 75 becomes 1:15. No enable box is asked for, so its key
    // is left empty.
    const keys::TaskSchedule schedule = keys::DefaultSchedule(task);
    FAppConfig->Fields().TimerPeriodically_Afegir(QKey(task), heading, schedule.repetitions / 60,
                                                  schedule.repetitions % 60, false, "", false,
                                                  schedule.startMinute / 60, schedule.startMinute % 60);
  }
  FAppConfig->VisualitzarSettings(false, false);
  FAppConfig->Service().Btn_ServiceClick(nullptr);
  connect(FAppConfig, &TFAppConfig::AccessClicked, this, [this] { FAppConfigBtn_AccesAplicacioClick(); });
  FAppConfig->FocusPanelList();
  connect(imgConfig, &QToolButton::clicked, this, [this] {
    FAppConfig->VisualitzarSettings(false, false);
    TC->setCurrentWidget(TI_config);
  });
  connect(imgTest, &QToolButton::clicked, this, [this] { TC->setCurrentWidget(TI_test); });
  connect(imgAplicacio, &QToolButton::clicked, this, [this] { TC->setCurrentWidget(TI_aplicacio); });
  connect(imgStatus, &QToolButton::clicked, this, [this] { TC->setCurrentWidget(TI_status); });
  connect(StatusPage->imgStatusAplicacio, &QToolButton::clicked, this, [this] { TC->setCurrentWidget(TI_aplicacio); });
}

// The members set here point to widgets that the console made. FormCreate and the account handling
// use them directly, so this must run before either.
QWidget* TFMain::BuildTestPage() {
  TestConsole = new TTestConsole(context_);
  L_test_header = TestConsole->L_test_header;
  imgAplicacio = TestConsole->imgAplicacio;
  cbx_select_account_test = TestConsole->cbx_select_account_test;
  E_test_hanvon_command = TestConsole->E_test_hanvon_command;
  return TestConsole;
}

void TFMain::ShowSettingsOnAccess(QObject*) { FAppConfig->VisualitzarSettings(false, false); }

// The account list first, then the page; when either fails, a new authorization code of the chosen account is
// asked for, and with it the whole click runs again. A press while the page loads is ignored: the page is built
// once per press that counts.
void TFMain::FAppConfigBtn_AccesAplicacioClick() {
  if (pageLoading_) return;
  try {
    FillAccountList();
    LoadApplicationPage();
  } catch (const std::exception& e) {
    // Accounts count from 1 and list rows from 0, so row 2 is account 3. When filling the list
    // failed, currentIndex is -1; max turns that into row 0, and account 1 is asked for with an
    // empty name.
    const int index = std::max(0, cbx_select_account_test->currentIndex());
    AskForNewToken(index + 1, cbx_select_account_test->itemText(index), e.what(), [this](bool renewed) {
      if (renewed) FAppConfigBtn_AccesAplicacioClick();
    });
  }
}

void TFMain::FillAccountList() {
  // The click can run again after a token was renewed, so entries from the earlier run are removed
  // first.
  cbx_select_account_test->clear();
  FAppConfig->Sets().API_Multi_OAuth2_GetList(QKey(keys::AccountSet), cbx_select_account_test);
}

// An account with an API key is not an OAuth2 account: a refusal is the key's, and no authorization code can
// mend it. Only an OAuth2 account is offered the token dialog.
void TFMain::VerifyFactorialAPIAccessClick(QPushButton* test) {
  const int account = test->property("tag").toInt();
  bool apiKey = false;
  // If the key cannot be read, apiKey stays false and the account is handled as an OAuth2 one.
  try {
    apiKey = !TAPIRegistry::GetString(App().AppSettingsFolder, keys::AccountApiKey(account)).empty();
  } catch (const std::exception&) {
  }
  // The answer arrives after this method has returned, and the button may have been deleted by
  // then; QPointer makes that visible as null.
  QPointer<QPushButton> button(test);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  context_.Peers.Run(
      this,
      [account, apiKey](TPeerClients& peers) {
        // The refusal is worded here, where the exception can still be examined for its kind; the
        // completion gets nothing but text. For an OAuth2 account the exception goes on unchanged.
        try {
          peers.Factorial.Get(account, "/api/v1/me", false);
        } catch (const std::exception& e) {
          if (!apiKey) throw;
          throw std::runtime_error(ApiKeyRefusal(account, e));
        }
      },
      [this, button, account, apiKey](const std::string& error) {
        // Before the test of the button, so that each override cursor set above is taken back even
        // when the button is gone.
        QApplication::restoreOverrideCursor();
        if (!button) return;
        if (error.empty()) return EndVerification(button, "Ok");
        if (apiKey) {
          context_.Dialogs.Message(this, QString::fromStdString(error), TDialogRunner::TMessageKind::Warning);
          return EndVerification(button, "Nok");
        }
        AskForNewToken(account, "Account " + QString::number(account), error, [this, button](bool renewed) {
          // Tested once more, since the button can also disappear while the token is being asked
          // for. With new tokens the whole check starts over, so "Ok" appears only after a request
          // that succeeded.
          if (!button) return;
          if (renewed) return VerifyFactorialAPIAccessClick(button);
          EndVerification(button, "Nok");
        });
      });
}

std::string TFMain::ApiKeyRefusal(int account, const std::exception& error) {
  const std::string prefix = "Factorial refused the API key of account " + std::to_string(account);
  // A 401 is the only answer the client turns into an expired token; with an API key it is the key's refusal.
  if (KindOf(error) == FactorialErrorKind::TokenExpired) return prefix + " (HTTP 401 Unauthorized).";
  return prefix + ": " + error.what();
}

// The administrator opens the authorization URL, authorizes the program in Factorial and pastes the code; the
// grant is a request to the peer worker. then learns whether new tokens were stored.
void TFMain::AskForNewToken(int account, const QString& name, const std::string& error,
                            std::function<void(bool renewed)> then) {
  // Shared between the work, which writes it, and the completion, which reads it. Both can run
  // after this method has returned, so a reference to a local string would dangle.
  auto url = std::make_shared<std::string>();
  context_.Peers.Run(
      this, [account, url](TPeerClients& peers) { *url = peers.Factorial.GetURLToGetCompanyCode(account); },
      [this, account, name, error, url, then = std::move(then)](const std::string& failed) mutable {
        // The error that led here comes first, then the URL to open, or the reason why no URL
        // could be had. The dialog opens in both cases.
        const QString message =
            QString::fromStdString(error) + "\r\n\r\n" + QString::fromStdString(failed.empty() ? *url : failed);
        QString code;
        if (!TFNewToken::Execute(context_.Dialogs, this, name, message, code)) return then(false);
        GrantToken(account, code.toStdString(), std::move(then));
      });
}

void TFMain::GrantToken(int account, const std::string& code, std::function<void(bool renewed)> then) {
  auto shown = std::make_shared<std::string>();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  context_.Peers.Run(
      this, [account, code, shown](TPeerClients& peers) { *shown = peers.Factorial.InitialToken(account, code); },
      [this, shown, then = std::move(then)](const std::string& refused) {
        // Taken back before a message is shown, so that the dialog does not appear under the wait
        // cursor.
        QApplication::restoreOverrideCursor();
        if (!refused.empty()) {
          context_.Dialogs.Message(this, QString::fromStdString(refused), TDialogRunner::TMessageKind::Warning);
          return then(false);
        }
        context_.Dialogs.Message(this, QString::fromStdString(*shown));
        then(true);
      });
}

// Ends a verification with its result on the button. A check that starts over after a token
// renewal does not pass here until its last attempt ends.
void TFMain::EndVerification(QPushButton* test, const QString& result) {
  test->setText(result);
  emit VerificationFinished();
}

void TFMain::closeEvent(QCloseEvent* event) {
  // An exception must not leave a Qt event handler. A failure while closing the settings is shown,
  // and the window closes anyway.
  try {
    FAppConfig->Tancar(this, true);
  } catch (const std::exception& e) {
    context_.Dialogs.Message(this, QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
  }
  event->accept();
}

}  // namespace qta

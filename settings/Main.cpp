#include "settings/Main.h"

#include <memory>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/NewToken.h"
#include "settings/SettingsContext.h"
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
  FormCreate();
}

QToolButton* TFMain::PageButton(QWidget* page, const QString& name, QStyle::StandardPixmap icon, const QString& hint) {
  auto* button = new QToolButton(page);
  button->setObjectName(name);
  button->setIcon(page->style()->standardIcon(icon));
  button->setAutoRaise(true);
  button->setToolTip(hint);
  return button;
}

// A page header: the red, centred title, with room for page buttons at its right end.
QHBoxLayout* TFMain::PageHeader(QVBoxLayout* page, QLabel* title) {
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet("color: red; font-weight: bold;");
  auto* row = new QHBoxLayout;
  row->addWidget(title, 1);
  page->addLayout(row);
  return row;
}

void TFMain::FormCreate() {
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters FACTORIAL T&&A Service >>", 1,
                  AppKind::Settings);
  L_aplicacio_header->setText("T&A FACTORIAL SERVICE");  // a plain label shows "&" as it is
  TC->tabBar()->hide();
  FAppConfig->Inicialitzar(this, false, 550, 605, [this](QObject* sender) { ShowSettingsOnAccess(sender); });
  TC->setCurrentWidget(TI_config);
  FAppConfig->API_FieldCombobox(QString::fromUtf8(keys::HanvonId), "Factorial Id. to Hanvon Device", "id",
                                "id;company_identifier");
  FAppConfig->API_Multi_IPPort("hanvon", "Hanvon Devices",
                               "F710-Alg-26;F710-Alg-31;F810-Alg-26;F810-Alg-31;F910-Alg-26;F910-Alg-31", true);
  FAppConfig->API_Multi_OAuth2(
      "factorial", "Multi-Account Access API FACTORIAL (OAuth2)",
      [this](QPushButton* test) { VerifyFactorialAPIAccessClick(test); },
      QString::fromStdString(deployment::Get("factorial", "base_url")), false);
  FAppConfig->TimerPeriodically_Afegir(QString::fromUtf8(keys::TaskRefreshPunch), "Refresh punch", 0, 30, false, "",
                                       false, 0, 0);
  FAppConfig->TimerPeriodically_Afegir(QString::fromUtf8(keys::TaskRefreshUsers), "Refresh users", 2, 0, false, "",
                                       false, 0, 0);
  FAppConfig->VisualitzarSettings(false, false);
  FAppConfig->Btn_ServiceClick(nullptr);
  connect(FAppConfig->Btn_AccesAplicacio, &QPushButton::clicked, this, [this] { FAppConfigBtn_AccesAplicacioClick(); });
  connect(imgConfig, &QToolButton::clicked, this, [this] {
    FAppConfig->VisualitzarSettings(false, false);
    TC->setCurrentWidget(TI_config);
  });
  connect(imgTest, &QToolButton::clicked, this, [this] { TC->setCurrentWidget(TI_test); });
  connect(imgAplicacio, &QToolButton::clicked, this, [this] { TC->setCurrentWidget(TI_aplicacio); });
}

QWidget* TFMain::BuildTestPage() {
  TestConsole = new TTestConsole(context_, FAppConfig->Background());
  L_test_header = TestConsole->L_test_header;
  imgAplicacio = TestConsole->imgAplicacio;
  cbx_select_account_test = TestConsole->cbx_select_account_test;
  E_test_hanvon_command = TestConsole->E_test_hanvon_command;
  return TestConsole;
}

void TFMain::ShowSettingsOnAccess(QObject*) { FAppConfig->VisualitzarSettings(false, false); }

// The account list first, then the page; when either fails, a new authorization code of the chosen account is
// asked for, and with it the whole click runs again.
void TFMain::FAppConfigBtn_AccesAplicacioClick() {
  try {
    FillAccountList();
    LoadApplicationPage();
  } catch (const std::exception& e) {
    const int index = std::max(0, cbx_select_account_test->currentIndex());
    AskForNewToken(index + 1, cbx_select_account_test->itemText(index), e.what(), [this](bool renewed) {
      if (renewed) FAppConfigBtn_AccesAplicacioClick();
    });
  }
}

void TFMain::FillAccountList() {
  cbx_select_account_test->clear();
  FAppConfig->API_Multi_OAuth2_GetList("factorial", cbx_select_account_test);
}

void TFMain::VerifyFactorialAPIAccessClick(QPushButton* test) {
  const int account = test->property("tag").toInt();
  TDM_apiFACTORIAL& factorial = context_.DM_apiFACTORIAL;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FAppConfig->Background().Run([&factorial, account] { factorial.Get(account, "/api/v1/me", false); },
                               [this, test, account](const std::string& error) {
                                 QApplication::restoreOverrideCursor();
                                 if (error.empty()) return EndVerification(test, "Ok");
                                 AskForNewToken(account, "Account " + QString::number(account), error,
                                                [this, test](bool renewed) {
                                                  if (renewed) return VerifyFactorialAPIAccessClick(test);
                                                  EndVerification(test, "Nok");
                                                });
                               });
}

// The administrator opens the authorization URL, authorizes the program in Factorial and pastes the code; the
// grant runs in the background. then learns whether new tokens were stored.
void TFMain::AskForNewToken(int account, const QString& name, const std::string& error,
                            std::function<void(bool renewed)> then) {
  TDM_apiFACTORIAL& factorial = context_.DM_apiFACTORIAL;
  QString message = QString::fromStdString(error) + "\r\n\r\n";
  try {
    message += QString::fromStdString(factorial.GetURLToGetCompanyCode(account));
  } catch (const std::exception& e) {
    message += QString::fromStdString(e.what());
  }
  QString code;
  if (!TFNewToken::Execute(context_.Dialogs, this, name, message, code)) return then(false);
  auto shown = std::make_shared<std::string>();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FAppConfig->Background().Run(
      [&factorial, account, code = code.toStdString(), shown] { *shown = factorial.InitialToken(account, code); },
      [this, shown, then = std::move(then)](const std::string& refused) {
        QApplication::restoreOverrideCursor();
        if (!refused.empty()) {
          context_.Dialogs.Message(this, QString::fromStdString(refused), TDialogRunner::TMessageKind::Warning);
          return then(false);
        }
        context_.Dialogs.Message(this, QString::fromStdString(*shown));
        then(true);
      });
}

void TFMain::EndVerification(QPushButton* test, const QString& result) {
  test->setText(result);
  emit VerificationFinished();
}

void TFMain::closeEvent(QCloseEvent* event) {
  try {
    FAppConfig->Tancar(this, true);
  } catch (const std::exception& e) {
    context_.Dialogs.Message(this, QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
  }
  event->accept();
}

}  // namespace qta

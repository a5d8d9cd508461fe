#pragma once
// TFMain: the settings program's window. Four pages with hidden tabs: the configuration frame, the
// application page (one device row per terminal, and the notification and synchronisation options), the
// test page and the status page. It sets the application identity, declares the settings panels and stores its geometry
// when it closes.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "common/Json.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace qta {

class TFAppConfig;
class TStatusPage;
class TTestConsole;
struct TSettingsContext;
struct TFactorialLocation;

class TFMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFMain(TSettingsContext& context, QWidget* parent = nullptr);

  // Rebuilds the application page: device rows with Factorial's break configurations (fetched off the
  // window's thread, under a busy cursor), then the options; shows the page and emits ApplicationPageLoaded.
  void LoadApplicationPage();
  void FAppConfigBtn_AccesAplicacioClick();
  // The Test button of a Factorial account page: "Ok" when Factorial answers; otherwise the new-token dialog,
  // and "Nok" when it is cancelled or the code is refused. Emits VerificationFinished at the end.
  void VerifyFactorialAPIAccessClick(QPushButton* test);

  TFAppConfig* FAppConfig;
  QTabWidget* TC;
  QWidget* TI_config;
  QWidget* TI_aplicacio;
  QWidget* TI_test;
  TTestConsole* TestConsole;  // the test page itself
  QWidget* TI_status;
  TStatusPage* StatusPage;  // the status page itself
  QLabel* L_aplicacio_header;
  QToolButton* imgConfig;
  QToolButton* imgTest;
  QToolButton* imgStatus;
  QLabel* L_Devices;
  QScrollArea* SB_Devices;
  QLabel* L_location;
  QListWidget* LB_select_location;
  QLabel* L_Config;
  QCheckBox* REC_autodefine_in_out;
  QCheckBox* CB_send_email_on_service_not_working;
  QLineEdit* E_send_email_on_service_not_working;
  QCheckBox* CB_send_email_on_forced_attendance;
  QLineEdit* E_send_email_on_forced_attendance;
  QCheckBox* CB_send_email_on_invalid_break;
  QLineEdit* E_send_email_on_invalid_break;
  QCheckBox* CB_send_email_on_connection_lost;
  QLineEdit* E_send_email_on_connection_lost;
  QLabel* L_connection_lost_after_runs;
  QLineEdit* SE_connection_lost_after_runs;
  QCheckBox* CB_after_getrecord_do_deleteallrecord;
  QCheckBox* CB_delete_user_if_terminated_date;
  QCheckBox* CB_identity_type_caption;
  QComboBox* CBX_identity_type_for_new_user;
  QLabel* L_company_identifier_list_not_included;
  QLineEdit* E_company_identifier_list_not_included;
  QLabel* L_test_header;
  QToolButton* imgAplicacio;
  QComboBox* cbx_select_account_test;
  QLineEdit* E_test_hanvon_command;

 signals:
  void ApplicationPageLoaded();
  void VerificationFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  // The status page's tabs "Check" and "Log".
  void AddStatusViews();
  void ShowSettingsOnAccess(QObject* sender);
  QWidget* BuildApplicationPage();
  QWidget* BuildTestPage();
  void BuildOptionControls(QVBoxLayout* layout);
  QCheckBox* OptionBox(const QString& name, const QString& text);
  QLineEdit* OptionEdit(const QString& name);
  void FillApplicationPage(const std::vector<std::string>& ips, const std::vector<json::Json>& breaks,
                           const std::string& error);
  void FillOptions();
  void FillAccountList();
  QListWidget* NewLocationList(QWidget* page);
  // Without locations (Factorial could not be asked), the list says so and is disabled.
  void FillLocations(const std::vector<TFactorialLocation>* locations, const std::string& error);
  void LocationChange();

  void AskForNewToken(int account, const QString& name, const std::string& error,
                      std::function<void(bool renewed)> then);
  void GrantToken(int account, const std::string& code, std::function<void(bool renewed)> then);
  // What an administrator is told when Factorial refuses an account's API key.
  static std::string ApiKeyRefusal(int account, const std::exception& error);
  // The access button is disabled from its press until the page is built.
  void EndPageLoad();
  void EndVerification(QPushButton* test, const QString& result);

  void SelectedChange(QCheckBox* box);
  void EditChangeTracking(QLineEdit* edit);
  // A count of runs typed is stored once it is a number the validator takes; until then the stored one stays. The
  // default shown is not stored.
  void RunsChangeTracking(QLineEdit* edit);
  void ComboBoxChange(QComboBox* list);

  TSettingsContext& context_;
  bool pageLoading_ = false;
};

}  // namespace qta

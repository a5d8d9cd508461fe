#pragma once
// TFAppConfig: the configuration frame. The host window initialises it and declares its panels with the API_
// builders; every field of a panel is bound to one settings key (TFieldBinder). The frame also owns the
// window's position and size, the service panel, the version-upgrade check and, in BioStar mode, the
// connection panel of a BioStar 2 server.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTime>

#include "common/APIRegistry.h"
#include "settings/FieldBinder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QVBoxLayout;

namespace qta {

class TComboBoxInternalLink;

class TEditNumeric;
class TPeerWorker;
class TThreadGestioServei;
struct TSettingsContext;

class TFAppConfig : public QFrame {
  Q_OBJECT

 public:
  using TAccessCallback = std::function<void(QObject* sender)>;
  // How often the service panel reads the service's live state while it is shown.
  static constexpr int ServiceRefreshMs = 2000;

  TFAppConfig(TSettingsContext& context, QWidget* parent);
  ~TFAppConfig() override;

  // --- Frame ---
  bool Inicialitzar(QWidget* form, bool activar_control_acces, int def_width, int def_height, TAccessCallback callback);
  void VisualitzarSettings(bool activar_control_acces, bool show_components);
  void GravarMidaFinestra(QWidget* form);
  void Tancar(QWidget* form, bool save);
  // Refreshes the service panel; with a sender, also acts on the service.
  void Btn_ServiceClick(QObject* sender);
  // With a sender the dialog is offered even when no newer version exists.
  void TryUpgradeVersion(QObject* sender);
  // "V.3.10.0" -> 31000: major * 10000 + minor * 100 + patch, counted after the first full stop.
  static int VersionNumber(const std::string& version);

  // --- Panels and bound fields ---
  QFrame* NewPanel(const QString& heading, int height);
  QFrame* API_Panel(const QString& heading, int height);
  void API_Field(const QString& key, const QString& heading, const QString& def, bool password);
  void API_FieldNumeric(const QString& key, const QString& heading, const QString& def, int maxLength);
  void API_FieldBool(const QString& key, const QString& heading, const QString& caption, bool def);
  void API_OpenDialogField(const QString& key, const QString& heading, const QString& def, TPathKind kind);
  void API_FieldCombobox(const QString& key, const QString& heading, const QString& def, const QString& choices);
  void TimerPeriodically_Afegir(const QString& name, const QString& heading, int repeatHours, int repeatMinutes,
                                bool withEnable, const QString& enableKey, bool enableDefault, int startHour,
                                int startMinute);
  void TimerRepeatedly_Afegir(const QString& name, const QString& heading, int hours, int minutes);

  QLineEdit* NewEditField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                          const QString& def, int x, int y, int width, bool password, int fontSize);
  TEditNumeric* NewNumericField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                const QString& def, int x, int y, int width, bool password, int maxLength);
  QPlainTextEdit* NewMemoField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                               const QString& def, int x, int y, int width, int height, int fontSize);
  QCheckBox* NewCheckField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& caption, bool def,
                           int x, int y, int width);
  QTimeEdit* NewTimeField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label, QTime def,
                          QTime minimum, int x, int y, int width);
  QPushButton* NewPathField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& def, int x, int y,
                            int width, TPathKind kind);
  QComboBox* NewComboField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                           const QString& choices, const QString& def, int x, int y, int width);
  QPushButton* NewButton(QWidget* parent, const QString& text, const QString& tagString, int tag,
                         std::function<void(QPushButton*)> onClick, int x, int y, int height, int width);
  QLabel* NewInfoLabel(QWidget* parent, const QString& text, int x, int y, int width, int height);
  // A mapping list named name with its caption 18 pixels above it; filled by FillLinkCombo.
  TComboBoxInternalLink* NewLinkCombo(QWidget* page, const QString& name, const QString& label, int x, int y, int width,
                                      int fontSize, const QString& hint);
  // choices: label + "#" + value pairs, each closed by ";". Selects the stored value, else the default label,
  // and stores the selection; linkedName's list is forced to llavors_desti while the selected label differs
  // from si_origen_diferent_de.
  void FillLinkCombo(TAPIRegistry& reg, const QString& name, const QString& choices, const QString& def,
                     const QString& linkedName, const QString& si_origen_diferent_de, const QString& llavors_desti);
  void API_Multi_OAuth2_UpgradeTTabItem_Factorial(TAPIRegistry& reg, const QString& nom, int n);
  // The row of BioStar 2 custom-field lists of account n: the add button, one list per stored field, the delete
  // button.
  void API_Multi_OAuth2_CustomFieldRow(TAPIRegistry& reg, QWidget* page, const QString& nom, int n);
  // Custom field k's mapping list, 140 pixels right of previousX.
  TComboBoxInternalLink* API_MultiOAuth2_FactorialField_to_BiostarCustomUserField_Show(TAPIRegistry& reg, QWidget* page,
                                                                                       const QString& nom,
                                                                                       QWidget* previous, int previousX,
                                                                                       int n, int k);
  // Add: a field chosen from the server's custom user fields; Del: the last list of the row.
  void API_Multi_OAuth2_FactorialField_to_BiostarCustomUserField_Add(QPushButton* add, const QString& nom, int n);
  void API_Multi_OAuth2_FactorialField_to_BiostarCustomUserField_Del(QPushButton* del, const QString& nom, int n);

  // --- Tabbed panels ---
  void API_Multi_IPPort(const QString& nom, const QString& heading, const QString& types, bool es_1_main);
  void API_Multi_BasicAutheticator(const QString& nom, const QString& heading, const QString& url, bool multi);
  void API_Multi_APIKey(const QString& nom, const QString& heading, const QString& url, bool isMulti);
  void API_Multi_APIurl(const QString& nom, const QString& heading, const QString& info);
  void API_BasicAuthenticator(const QString& nom, const QString& heading, const QString& tipus, int doc_height,
                              const QString& doc_text, const QString& _url_key, const QString& _url_desc,
                              const QString& _username_key, const QString& _username_desc, const QString& _password_key,
                              const QString& _password_desc);
  void API_OAuth2(const QString& nom, const QString& heading, const QString& url, const QString& grantType);
  // The account pages of the Factorial panel: name, URL and API key of each account.
  // verify: the click of an account page's "Test" button (its "tag" is the account number).
  using TVerifyAction = std::function<void(QPushButton* test)>;
  void API_Multi_OAuth2(const QString& nom, const QString& heading, TVerifyAction verify, const QString& url,
                        bool multi);

  QWidget* API_Multi_IPPort_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, const QString& types, int i, bool isMain);
  QWidget* API_Multi_BasicAuthenticator_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);
  QWidget* API_Multi_APIKey_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);
  QWidget* API_Multi_APIurl_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);
  QWidget* API_Multi_OAuth2_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);

  void API_Multi_BasicAutheticator_GetList(const QString& nom, QComboBox* list);
  void API_Multi_APIurl_GetList(const QString& nom, QComboBox* list);
  void API_Multi_OAuth2_GetList(const QString& nom, QComboBox* list);

  // Fills the tree with the BioStar 2 user groups (asked for on the worker thread); a failure is shown only when
  // reportFailure.
  void RefreshUserGroupTree(QTreeWidget* tree, bool reportFailure);

  // --- Parts other forms and tests reach ---
  const std::vector<QFrame*>& lbiSettings() const { return lbiSettings_; }
  TPeerWorker& Peers();
  bool ServiceActionRunning() const { return worker_ != nullptr; }

  QScrollArea* LB_components;
  QFrame* LBI_qta_api;
  QFrame* P_service;
  QFrame* P_AccesAplicacio;
  QPushButton* Btn_AccesAplicacio;
  QLabel* Img_Service;
  QLineEdit* E_Service;
  QLineEdit* E_Service_Status;
  QPushButton* Btn_Service;
  QProgressBar* AIndicator_ActualitzarServei;
  // BioStar connection panel.
  QLabel* L_qta_api_header;
  QRadioButton* RB_http;
  QRadioButton* RB_https;
  QLineEdit* E_qta_api_ip;
  QLineEdit* E_qta_api_port;
  QLineEdit* E_qta_api_ta_port;
  QLineEdit* E_qta_userid;
  QLineEdit* E_qta_password;
  QPushButton* btn_try_api_login;

 signals:
  // The service panel shows the state a refresh after a worker run found.
  void ServiceActionFinished();
  // An upgrade check has ended (offered or not).
  void UpgradeCheckFinished();
  // A BioStar login attempt has ended.
  void LoginFinished(bool usable);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TTabKind { IPPort, BasicAuth, APIKey, APIurl, OAuth2 };

  void BuildFrameLayout();
  void BuildBioStarPanel();
  void RestoreWindow(TAPIRegistry& reg, QWidget* form, int def_width, int def_height);
  void StartServiceAction(const std::string& accio);
  void ServiceActionDone();
  void StartServiceRefresh();
  void ShowServiceState(const QString& status, const QString& text);
  void SetPanelsEnabled(bool enabled);
  void OfferUpgrade(bool offerAlways, const std::string& latest, const std::string& update);
  void InitBioStarConnection(TAPIRegistry& reg);
  void btn_try_api_loginClick();
  void LoginDone(bool usable);
  void SaveBioStarConnection(bool https, const std::string& ip, const std::string& port, const std::string& user,
                             const std::string& password, const std::string& taPort);
  // Builds a panel inside one folder opening; an error inside is raised again with its message.
  template <typename Build>
  void WithFolder(Build&& build) {
    try {
      TAPIRegistry reg(App().AppSettingsFolder, true);
      build(reg);
      reg.CloseKey();
    } catch (const std::exception& e) {
      throw std::runtime_error(e.what());
    }
  }
  void AppendPanel(QFrame* panel);
  QLabel* FieldLabel(QWidget* parent, const QString& text, int x, int y, int width, int fontSize);
  QTabWidget* NewTabbedPanel(const QString& nom, const QString& heading, int height);
  QWidget* NewTabPage(QTabWidget* tc, const QString& title);
  void AddPlusMinusPages(QTabWidget* tc, TTabKind kind);
  void TabControlChange(QTabWidget* tc, TTabKind kind, int index);
  QString MemberKey(TTabKind kind, const QString& nom, int i) const;
  QWidget* AddPage(TAPIRegistry& reg, QTabWidget* tc, TTabKind kind, int i, const QString& url);
  void CopyOlderSingleSetKeys(TAPIRegistry& reg, const QString& nom, const std::vector<const char*>& suffixes);
  QPushButton* NewArrowButton(QWidget* page, const QString& name, const QString& text, bool arrowRight, int x, int y);
  static QString CustomChoices(TAPIRegistry& reg, const QString& nom, int n);
  // Looks the custom fields up on the BioStar 2 server (worker thread) and stores their identifiers; the fields
  // the server lacks are named in one warning.
  void ResolveCustomFields(const QString& nom, int n, const std::vector<int>& fields, bool atBuild);
  QTreeWidget* NewUserGroupTree(QWidget* parent, const QString& key, int x, int y, int width, int height, int fontSize);

  TSettingsContext& context_;
  TFieldBinder binder_;
  std::vector<QFrame*> lbiSettings_;
  TVerifyAction oauth2Verify_;
  // The mapping lists by name: a page is not yet inside the frame while it is built.
  std::map<QString, QPointer<TComboBoxInternalLink>> linkCombos_;
  QVBoxLayout* panelsLayout_ = nullptr;
  TAccessCallback AccesAplicacio;
  bool biostarMode_ = false;
  std::unique_ptr<TThreadGestioServei> worker_;
};

}  // namespace qta

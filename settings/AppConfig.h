#pragma once
// TFAppConfig: the configuration frame. It holds the list of settings panels, the service panel, the access
// button and, in BioStar mode, the connection panel of a BioStar 2 server; it restores and stores the window's
// position and size. The host window initialises it and declares its panels through Fields() and Sets(); every
// field of a panel is bound to one settings key.

#include <functional>
#include <memory>
#include <vector>

#include <QFrame>

class QPushButton;

namespace qta {

class TAccountMappings;
class TAPIRegistry;
class TBioStarPanel;
class TFieldBuilders;
class TFieldPanels;
class TLinkCombos;
class TPanelList;
class TPeerWorker;
class TServicePanel;
class TTabbedSets;
class TUpgradeCheck;
class TUserGroupTrees;
struct TSettingsContext;

class TFAppConfig : public QFrame {
  Q_OBJECT

 public:
  using TAccessCallback = std::function<void(QObject* sender)>;

  TFAppConfig(TSettingsContext& context, QWidget* parent);
  ~TFAppConfig() override;

  // The window takes its stored geometry, or the catalogue's defaults.
  bool Inicialitzar(QWidget* form, bool activar_control_acces, TAccessCallback callback);
  void VisualitzarSettings(bool activar_control_acces, bool show_components);
  void GravarMidaFinestra(QWidget* form);
  void Tancar(QWidget* form, bool save);

  // The builders of the panels the host window declares.
  TFieldPanels& Fields() { return *fieldPanels_; }
  TTabbedSets& Sets() { return *sets_; }
  TServicePanel& Service() { return *service_; }
  TUpgradeCheck& Upgrade() { return *upgrade_; }
  const std::vector<QFrame*>& lbiSettings() const;
  TPeerWorker& Peers();
  // The access button: its click is the host window's (AccessClicked).
  void SetAccessEnabled(bool enabled);
  // The window opens on the top of the panel list: the first field of the tab chain would take the focus, and
  // the list would scroll down to wherever that field lies.
  void FocusPanelList();

 signals:
  void AccessClicked();
  // The service panel shows the state a refresh after an action found.
  void ServiceActionFinished();
  // An upgrade check has ended (offered or not).
  void UpgradeCheckFinished();
  // A BioStar login attempt has ended.
  void LoginFinished(bool usable);

 private:
  void BuildAccessPanel();
  void RestoreWindow(TAPIRegistry& reg, QWidget* form);
  // In BioStar mode the settings are reachable only while the server's login is usable.
  void ShowForLogin(bool usable);

  TSettingsContext& context_;
  std::unique_ptr<TFieldBuilders> fields_;
  std::unique_ptr<TPanelList> panels_;
  std::unique_ptr<TFieldPanels> fieldPanels_;
  TLinkCombos* linkCombos_;
  TAccountMappings* mappings_;
  TUserGroupTrees* groups_;
  TTabbedSets* sets_;
  TBioStarPanel* biostar_;
  TServicePanel* service_;
  TUpgradeCheck* upgrade_;
  QFrame* P_AccesAplicacio = nullptr;
  QPushButton* Btn_AccesAplicacio = nullptr;
  TAccessCallback AccesAplicacio;
  bool biostarMode_ = false;
};

}  // namespace qta

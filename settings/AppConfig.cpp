#include "settings/AppConfig.h"

#include <cstdlib>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/AccountMappings.h"
#include "settings/BioStarPanel.h"
#include "settings/FieldBuilders.h"
#include "settings/FieldPanels.h"
#include "settings/LinkCombos.h"
#include "settings/PanelList.h"
#include "settings/PeerWorker.h"
#include "settings/QtText.h"
#include "settings/ServicePanel.h"
#include "settings/SettingsContext.h"
#include "settings/TabbedSets.h"
#include "settings/UpgradeCheck.h"
#include "settings/UserGroupTree.h"

namespace qta {

TFAppConfig::TFAppConfig(TSettingsContext& context, QWidget* parent)
    : QFrame(parent),
      context_(context),
      fields_(std::make_unique<TFieldBuilders>(context.Dialogs)),
      panels_(std::make_unique<TPanelList>(this)),
      fieldPanels_(std::make_unique<TFieldPanels>(*panels_, *fields_)),
      linkCombos_(new TLinkCombos(context.Dialogs, *fields_, this)),
      mappings_(new TAccountMappings(context, *linkCombos_, this)),
      groups_(new TUserGroupTrees(context, this)),
      sets_(new TTabbedSets(context, {*panels_, *fields_, *mappings_, *groups_}, this)),
      biostar_(new TBioStarPanel(context, panels_->Items())),
      service_(new TServicePanel(context.Dialogs, *panels_, this)),
      upgrade_(new TUpgradeCheck(context, this)) {
  setObjectName("FAppConfig");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panels_->Area(), 1);
  panels_->InsertFirst(biostar_);
  layout->addWidget(service_);
  BuildAccessPanel();
  layout->addWidget(P_AccesAplicacio);
  connect(service_, &TServicePanel::ActionFinished, this, &TFAppConfig::ServiceActionFinished);
  connect(service_, &TServicePanel::UpgradeAsked, upgrade_, &TUpgradeCheck::TryUpgradeVersion);
  connect(upgrade_, &TUpgradeCheck::Finished, this, &TFAppConfig::UpgradeCheckFinished);
  connect(biostar_, &TBioStarPanel::LoginFinished, this, [this](bool usable) {
    ShowForLogin(usable);
    emit LoginFinished(usable);
  });
}

TFAppConfig::~TFAppConfig() = default;

TPeerWorker& TFAppConfig::Peers() { return context_.Peers; }

const std::vector<QFrame*>& TFAppConfig::lbiSettings() const { return panels_->Panels(); }

void TFAppConfig::BuildAccessPanel() {
  P_AccesAplicacio = new QFrame(this);
  P_AccesAplicacio->setObjectName("P_AccesAplicacio");
  P_AccesAplicacio->setFixedHeight(36);
  auto* access = new QHBoxLayout(P_AccesAplicacio);
  access->setContentsMargins(16, 4, 16, 4);
  Btn_AccesAplicacio = new QPushButton(P_AccesAplicacio);
  Btn_AccesAplicacio->setObjectName("Btn_AccesAplicacio");
  Btn_AccesAplicacio->setEnabled(false);
  access->addWidget(Btn_AccesAplicacio);
  connect(Btn_AccesAplicacio, &QPushButton::clicked, this, &TFAppConfig::AccessClicked);
}

void TFAppConfig::SetAccessEnabled(bool enabled) { Btn_AccesAplicacio->setEnabled(enabled); }

void TFAppConfig::FocusPanelList() {
  panels_->Area()->setFocusPolicy(Qt::StrongFocus);
  panels_->Area()->setFocus();
}

bool TFAppConfig::Inicialitzar(QWidget* form, bool activar_control_acces, TAccessCallback callback) {
  AccesAplicacio = std::move(callback);
  biostarMode_ = activar_control_acces;
  form->setWindowTitle(QStr(App().AppTitle + " (" + App().AppVersion + ")"));
  Btn_AccesAplicacio->setText(QStr(App().AppHeader));
  bool usable = true;
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    RestoreWindow(reg, form);
    if (App().AppAutoUpgrade) upgrade_->TryUpgradeVersion(nullptr);
    if (biostarMode_) {
      // The login runs in the background; until it answers the connection counts as unusable.
      usable = false;
      biostar_->setProperty("tag", 0);
      biostar_->InitBioStarConnection(reg);
    } else {
      biostar_->setProperty("tag", 1);
      biostar_->hide();
      if (App().AppHasService) service_->Btn_ServiceClick(nullptr);
    }
    Btn_AccesAplicacio->setEnabled(usable);
    if (usable && AccesAplicacio) AccesAplicacio(nullptr);
    reg.CloseKey();
  } catch (const std::exception&) {
    context_.Dialogs.Message(form, QStr("\"" + App().AppTitle + "\" must be executed as Administrator !"),
                             TDialogRunner::TMessageKind::Warning);
    std::exit(EXIT_FAILURE);
  }
  if (!usable) VisualitzarSettings(activar_control_acces, false);
  return usable;
}

void TFAppConfig::RestoreWindow(TAPIRegistry& reg, QWidget* form) {
  int left = keys::IntegerOrDefault(reg, keys::Left);
  int top = keys::IntegerOrDefault(reg, keys::Top);
  const int width = keys::IntegerOrDefault(reg, keys::Width);
  const int height = keys::IntegerOrDefault(reg, keys::Height);
  const int state = keys::IntegerOrDefault(reg, keys::WindowState);
  const QRect desktop = form->screen()->availableGeometry();
  if (left + width > desktop.x() + desktop.width() || left < desktop.x()) left = 0;
  if (top + height > desktop.y() + desktop.height() || top < desktop.y()) top = 0;
  form->move(left, top);
  form->resize(width, height);
  form->setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TFAppConfig::VisualitzarSettings(bool, bool show_components) {
  if (biostarMode_) {
    P_AccesAplicacio->hide();
    service_->hide();
    biostar_->show();
    panels_->SetVisible(false);
    return;
  }
  P_AccesAplicacio->show();
  service_->setVisible(App().AppHasService);
  biostar_->hide();
  panels_->SetVisible(show_components || App().AppHasService);
}

void TFAppConfig::ShowForLogin(bool usable) {
  panels_->SetVisible(usable);
  service_->setVisible(usable && App().AppHasService);
  P_AccesAplicacio->setVisible(usable);
  if (usable && App().AppHasService) service_->Btn_ServiceClick(nullptr);
  Btn_AccesAplicacio->setEnabled(usable);
}

void TFAppConfig::GravarMidaFinestra(QWidget* form) {
  const Qt::WindowStates state = form->windowState();
  const int stored = state & Qt::WindowMinimized ? 1 : state & Qt::WindowMaximized ? 2 : 0;
  // A minimised or maximised window keeps the geometry it returns to.
  const QRect normal = stored == 0 ? QRect(form->pos(), form->size()) : form->normalGeometry();
  TAPIRegistry reg(App().AppSettingsFolder, true);
  reg.WriteInteger(keys::WindowState, stored);
  reg.WriteInteger(keys::Left, normal.x());
  reg.WriteInteger(keys::Top, normal.y());
  reg.WriteInteger(keys::Width, normal.width());
  reg.WriteInteger(keys::Height, normal.height());
}

void TFAppConfig::Tancar(QWidget* form, bool save) {
  std::string unsaved;
  try {
    if (save) GravarMidaFinestra(form);
  } catch (const std::exception& e) {
    unsaved = e.what();
  }
  // Nothing is shown after the window has gone: pending answers are dropped and the call under way aborted,
  // also when the geometry could not be stored.
  context_.Peers.Shutdown();
  panels_->Clear();
  if (!unsaved.empty()) throw std::runtime_error(unsaved);
}

}  // namespace qta

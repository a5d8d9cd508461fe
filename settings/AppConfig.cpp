/*
 * Builds the configuration frame and takes it from opening to closing. The constructor lays out a
 * scrolling list of panels above a service bar and an access button, then starts the service
 * refresh. Inicialitzar restores the window and chooses the mode: with BioStar, access waits for a
 * login; otherwise the access callback runs at once. VisualitzarSettings shows or hides panels by
 * that stored mode, so it belongs after Inicialitzar. Tancar stores the window's geometry and
 * shuts the peer worker down.
 */
#include "settings/AppConfig.h"

#include <cstdlib>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "Generics/ServiceManager.h"
#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/PeerWorker.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"

namespace qta {

namespace {

// Display only, hence read-only and disabled; the dashes stand until a service state is written
// over them.
QLineEdit* ServiceText(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit("---", parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setEnabled(false);
  QFont font = edit->font();
  font.setPixelSize(11);
  edit->setFont(font);
  return edit;
}

// Reads an integer setting, or the fallback when it is missing or unreadable.
int IntegerOr(TAPIRegistry& reg, std::string_view key, int fallback) {
  try {
    return reg.ReadInteger(key);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// The layout comes first because the refresh works on the service panel's widgets.
TFAppConfig::TFAppConfig(TSettingsContext& context, QWidget* parent)
    : QFrame(parent), context_(context), binder_(context.Dialogs) {
  setObjectName("FAppConfig");
  BuildFrameLayout();
  StartServiceRefresh();
}

// Defined here rather than in the header, where TThreadGestioServei is only declared and the
// unique_ptr holding it could not be destroyed.
TFAppConfig::~TFAppConfig() = default;

TPeerWorker& TFAppConfig::Peers() { return context_.Peers; }

void TFAppConfig::BuildFrameLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  LB_components = new QScrollArea(this);
  LB_components->setObjectName("LB_components");
  LB_components->setFrameShape(QFrame::NoFrame);
  LB_components->setWidgetResizable(true);
  LB_components->setFocusPolicy(Qt::NoFocus);
  auto* items = new QWidget;
  items->setObjectName("LB_components_items");
  panelsLayout_ = new QVBoxLayout(items);
  panelsLayout_->setContentsMargins(0, 0, 0, 0);
  panelsLayout_->setSpacing(0);
  // The stretch takes up the spare height and keeps the panels packed at the top, so a panel has
  // to be inserted before it, as the connection panel is at index 0.
  panelsLayout_->addStretch();
  LB_components->setWidget(items);
  layout->addWidget(LB_components, 1);

  LBI_qta_api = new QFrame(items);
  LBI_qta_api->setObjectName("LBI_qta_api");
  LBI_qta_api->setFixedHeight(121);
  LBI_qta_api->setProperty("tag", 1);
  panelsLayout_->insertWidget(0, LBI_qta_api);
  BuildBioStarPanel();

  P_service = new QFrame(this);
  P_service->setObjectName("P_service");
  P_service->setFixedHeight(48);
  auto* service = new QHBoxLayout(P_service);
  service->setContentsMargins(16, 6, 16, 6);
  Img_Service = new QLabel(P_service);
  Img_Service->setObjectName("Img_Service");
  Img_Service->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  Img_Service->setToolTip("<dbl-click> to upgrade App");
  // QLabel has no double-click signal, so the event is caught in eventFilter.
  Img_Service->installEventFilter(this);
  E_Service = ServiceText(P_service, "E_Service");
  E_Service_Status = ServiceText(P_service, "E_Service_Status");
  E_Service_Status->setFixedWidth(110);
  Btn_Service = new QPushButton("Start", P_service);
  Btn_Service->setObjectName("Btn_Service");
  Btn_Service->setFixedWidth(80);
  AIndicator_ActualitzarServei = new QProgressBar(P_service);
  AIndicator_ActualitzarServei->setObjectName("AIndicator_ActualitzarServei");
  AIndicator_ActualitzarServei->setRange(0, 0);  // busy, no progress figure
  AIndicator_ActualitzarServei->setFixedSize(36, 12);
  AIndicator_ActualitzarServei->setTextVisible(false);
  AIndicator_ActualitzarServei->hide();
  service->addWidget(Img_Service);
  service->addWidget(E_Service, 1);
  service->addWidget(E_Service_Status);
  service->addWidget(AIndicator_ActualitzarServei);
  service->addWidget(Btn_Service);
  // Passing the button as sender makes the click act on the service; the null sender used in
  // Inicialitzar only refreshes the panel.
  connect(Btn_Service, &QPushButton::clicked, this, [this] { Btn_ServiceClick(Btn_Service); });
  layout->addWidget(P_service);

  P_AccesAplicacio = new QFrame(this);
  P_AccesAplicacio->setObjectName("P_AccesAplicacio");
  P_AccesAplicacio->setFixedHeight(36);
  auto* access = new QHBoxLayout(P_AccesAplicacio);
  access->setContentsMargins(16, 4, 16, 4);
  Btn_AccesAplicacio = new QPushButton(P_AccesAplicacio);
  Btn_AccesAplicacio->setObjectName("Btn_AccesAplicacio");
  Btn_AccesAplicacio->setEnabled(false);
  access->addWidget(Btn_AccesAplicacio);  // its click belongs to the host window
  layout->addWidget(P_AccesAplicacio);
}

// Returning true consumes the double click; other events go on to QFrame. The label is passed as a
// non-null sender, so the upgrade dialog is offered even when there is nothing newer.
bool TFAppConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Img_Service && event->type() == QEvent::MouseButtonDblClick) {
    TryUpgradeVersion(Img_Service);
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

// Returns true when the application may be used at once. In BioStar mode it returns false with the
// access button disabled and the callback stored but not called. A std::exception from any step in
// the try block, the callback included, shows the message and ends the process.
bool TFAppConfig::Inicialitzar(QWidget* form, bool activar_control_acces, int def_width, int def_height,
                               TAccessCallback callback) {
  AccesAplicacio = std::move(callback);
  biostarMode_ = activar_control_acces;
  form->setWindowTitle(QStr(App().AppTitle + " (" + App().AppVersion + ")"));
  Btn_AccesAplicacio->setText(QStr(App().AppHeader));
  bool usable = true;
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    RestoreWindow(reg, form, def_width, def_height);
    if (App().AppAutoUpgrade) TryUpgradeVersion(nullptr);
    if (biostarMode_) {
      // The login runs in the background; until it answers the connection counts as unusable.
      usable = false;
      LBI_qta_api->setProperty("tag", 0);
      InitBioStarConnection(reg);
    } else {
      LBI_qta_api->setProperty("tag", 1);
      LBI_qta_api->hide();
      if (App().AppHasService) Btn_ServiceClick(nullptr);
    }
    Btn_AccesAplicacio->setEnabled(usable);
    if (usable && AccesAplicacio) AccesAplicacio(nullptr);
    reg.CloseKey();
  } catch (const std::exception&) {
    context_.Dialogs.Message(form, QStr("\"" + App().AppTitle + "\" must be executed as Administrator !"),
                             TDialogRunner::TMessageKind::Warning);
    std::exit(EXIT_FAILURE);
  }
  // Reached only in BioStar mode, where it leaves just the connection panel visible.
  if (!usable) VisualitzarSettings(activar_control_acces, false);
  return usable;
}

// Missing or unreadable values fall back one by one, so a first start opens at 0, 0 with the
// default size.
void TFAppConfig::RestoreWindow(TAPIRegistry& reg, QWidget* form, int def_width, int def_height) {
  int left = IntegerOr(reg, keys::Left, 0);
  int top = IntegerOr(reg, keys::Top, 0);
  const int width = IntegerOr(reg, keys::Width, def_width);
  const int height = IntegerOr(reg, keys::Height, def_height);
  const int state = IntegerOr(reg, keys::WindowState, 0);
  const QRect desktop = form->screen()->availableGeometry();
  // On a desktop starting at 0 and 1920 wide, a stored left of 1500 with a width of 800 ends at
  // 2300, so left becomes 0. Only the position is adjusted; the size is used as stored.
  if (left + width > desktop.x() + desktop.width() || left < desktop.x()) left = 0;
  if (top + height > desktop.y() + desktop.height() || top < desktop.y()) top = 0;
  form->move(left, top);
  form->resize(width, height);
  // The codes match those GravarMidaFinestra writes: 1 minimised, 2 maximised, anything else
  // normal.
  form->setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TFAppConfig::VisualitzarSettings(bool activar_control_acces, bool show_components) {
  if (biostarMode_) {
    P_AccesAplicacio->hide();
    P_service->hide();
    LBI_qta_api->show();
    for (QFrame* panel : lbiSettings_) panel->hide();
    return;
  }
  P_AccesAplicacio->show();
  P_service->setVisible(App().AppHasService);
  LBI_qta_api->hide();
  // With a service the panels are shown even when show_components is false.
  for (QFrame* panel : lbiSettings_) panel->setVisible(show_components || App().AppHasService);
}

void TFAppConfig::GravarMidaFinestra(QWidget* form) {
  const Qt::WindowStates state = form->windowState();
  // Minimised is tested first, so a window that is both minimised and maximised is stored as 1.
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

// A failure to store the geometry is held back as text, so that the shutdown still takes place,
// and is raised again at the end as a std::runtime_error.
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
  // Forgets the pointers only; it deletes no panel.
  lbiSettings_.clear();
  if (!unsaved.empty()) throw std::runtime_error(unsaved);
}

}  // namespace qta

// The application page of TFMain: device rows from the terminal list with Factorial's break configurations,
// and the option controls, each storing its value under its own name.
#include <memory>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/FactorialLocations.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/DeviceBlock.h"
#include "settings/EditNumeric.h"
#include "settings/Main.h"
#include "settings/PageHeader.h"
#include "settings/PeerWorker.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"
#include "settings/StoreSetting.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

// Factorial is asked for this once per terminal, with the same query each time. It lets only
// active break configurations through, so an inactive one is not offered in a device row.
constexpr char BreakConfigurationsPath[] = "/api/v2/resources/time_settings/break_configurations?active=true";
constexpr char CodesHint[] = "in = Check-In / out = Check-Out / io = Check in & out";
constexpr char EmailsPrompt[] = "write emails, separated by commas";

// The label belongs to the page, so no caller deletes it, but it is not placed: the caller still
// adds it to a layout.
QLabel* Caption(QWidget* page, const QString& name, const QString& text, const QString& hint) {
  auto* label = new QLabel(text, page);
  label->setObjectName(name);
  label->setToolTip(hint);
  return label;
}

// The array under "data" of a break-configuration reply.
json::Json BreakConfigurations(const std::string& reply) {
  // Throwing here ends the whole fetch in LoadApplicationPage, not just this terminal's part, and
  // the message carries the full reply so that it can be read on the window.
  const json::Json parsed = json::ParseOrEmptyObject(reply);
  const auto data = parsed.find("data");
  if (data == parsed.end() || !data->is_array()) throw std::runtime_error("no \"data\" array in " + reply);
  return *data;
}

// A row shows where its terminal is reached.
QString TerminalCaption(size_t n, const std::string& ip) {
  // n counts from 1, as the terminal keys do. A port that is empty or cannot be read leaves the
  // bare address: "gate" with port "70" gives "gate:70", without one just "gate". An unreadable
  // port therefore never costs the terminal its row.
  std::string port;
  try {
    port = TAPIRegistry::GetString(App().AppSettingsFolder, keys::TerminalPort(static_cast<int>(n)));
  } catch (const std::exception&) {
  }
  return QString::fromStdString(port.empty() ? ip : ip + ":" + port);
}

}  // namespace

// Builds the controls without values; FillApplicationPage and FillLocations put them in at each
// load. It runs before any load, because those methods use the pointers set here unchecked.
QWidget* TFMain::BuildApplicationPage() {
  auto* page = new QWidget;
  page->setObjectName("TI_aplicacio");
  TI_aplicacio = page;  // the option controls are its children
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  L_aplicacio_header = PageTitle(page, "L_aplicacio_header", {});
  auto* header = new QHBoxLayout;
  header->addWidget(L_aplicacio_header, 1);
  layout->addLayout(header);
  imgConfig = PageButton(page, "imgConfig", QStyle::SP_FileDialogDetailedView, "Configuration");
  header->addWidget(imgConfig);
  imgTest = PageButton(page, "imgTest", QStyle::SP_MessageBoxQuestion, "Test API");
  header->addWidget(imgTest);
  imgStatus = PageButton(page, "imgStatus", QStyle::SP_FileDialogInfoView, "Service status");
  header->addWidget(imgStatus);

  L_Devices = new QLabel(
      "Devices to Punch [in=Check-In | out=Check-Out | io=Toggle | start=Break Start | end=Break End]", page);
  L_Devices->setObjectName("L_Devices");
  L_Devices->setWordWrap(true);  // the legend must not widen the window
  layout->addWidget(L_Devices);
  SB_Devices = new QScrollArea(page);
  SB_Devices->setObjectName("SB_Devices");
  SB_Devices->setWidgetResizable(true);
  // Made without a parent because the scroll area takes ownership in setWidget.
  // FillApplicationPage reaches this widget and its layout through SB_Devices, and casts the
  // layout to QVBoxLayout, so the two must change together.
  auto* rows = new QWidget;
  rows->setObjectName("SB_Devices_rows");
  auto* stack = new QVBoxLayout(rows);
  stack->setContentsMargins(0, 2, 0, 0);
  stack->setSpacing(2);  // each row's top margin
  // The stretch stays the last item and keeps a few rows at the top. Rows go in at count() - 1:
  // the first at index 0 while the stretch is alone, the next at 1.
  stack->addStretch();
  SB_Devices->setWidget(rows);
  layout->addWidget(SB_Devices, 1);

  L_location = Caption(page, "L_location", "Select Location", CodesHint);
  layout->addWidget(L_location);
  LB_select_location = NewLocationList(page);
  layout->addWidget(LB_select_location);
  L_Config = Caption(page, "L_Config", "Configuration Parameters", CodesHint);
  layout->addWidget(L_Config);
  BuildOptionControls(layout);
  return page;
}

// The object name is also the storage key: FillOptions reads the value under it and SelectedChange
// writes it back. Renaming the control therefore points it at another stored setting.
QCheckBox* TFMain::OptionBox(const QString& name, const QString& text) {
  auto* box = new QCheckBox(text, TI_aplicacio);
  box->setObjectName(name);
  connect(box, &QCheckBox::toggled, this, [this, box] { SelectedChange(box); });
  return box;
}

// As with OptionBox, the name is the storage key. textChanged fires on every keystroke and also on
// setText, so half-typed addresses are stored as they stand.
QLineEdit* TFMain::OptionEdit(const QString& name) {
  auto* edit = new QLineEdit(TI_aplicacio);
  edit->setObjectName(name);
  edit->setPlaceholderText(EmailsPrompt);
  connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditChangeTracking(edit); });
  return edit;
}

void TFMain::BuildOptionControls(QVBoxLayout* layout) {
  auto withEdit = [layout](QCheckBox* box, QLineEdit* edit) {
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    row->addWidget(edit, 1);
    layout->addLayout(row);
  };
  REC_autodefine_in_out = OptionBox(QKey(keys::AutodefineInOut),
                                    "Autodefine IN/OUT -> in && last in ==> out+in / out && last out ==> in+out");
  layout->addWidget(REC_autodefine_in_out);
  CB_send_email_on_service_not_working =
      OptionBox(QKey(keys::SendEmailOnServiceNotWorking), "Inform by eMail on \"Service not Working\":");
  E_send_email_on_service_not_working = OptionEdit(QKey(keys::EmailsOnServiceNotWorking));
  withEdit(CB_send_email_on_service_not_working, E_send_email_on_service_not_working);
  CB_send_email_on_forced_attendance =
      OptionBox(QKey(keys::SendEmailOnForcedAttendance), "Inform by eMail on \"Forced Attendance\":");
  E_send_email_on_forced_attendance = OptionEdit(QKey(keys::EmailsOnForcedAttendance));
  withEdit(CB_send_email_on_forced_attendance, E_send_email_on_forced_attendance);
  CB_send_email_on_invalid_break =
      OptionBox(QKey(keys::SendEmailOnInvalidBreak), "Inform by eMail on invalid \"Break\":");
  E_send_email_on_invalid_break = OptionEdit(QKey(keys::EmailsOnInvalidBreak));
  withEdit(CB_send_email_on_invalid_break, E_send_email_on_invalid_break);
  CB_send_email_on_connection_lost =
      OptionBox(QKey(keys::SendEmailOnConnectionLost), "Inform by eMail on \"Terminal or Factorial not reached\":");
  E_send_email_on_connection_lost = OptionEdit(QKey(keys::EmailsOnConnectionLost));
  L_connection_lost_after_runs = new QLabel("after this many punch runs in a row:", TI_aplicacio);
  L_connection_lost_after_runs->setObjectName("L_connection_lost_after_runs");
  SE_connection_lost_after_runs = new TEditNumeric(TI_aplicacio);
  SE_connection_lost_after_runs->setObjectName(QKey(keys::AlertAfterFailedRuns));
  SE_connection_lost_after_runs->setValidator(new QIntValidator(1, 999, SE_connection_lost_after_runs));
  SE_connection_lost_after_runs->setMaximumWidth(48);
  SE_connection_lost_after_runs->setToolTip(
      "punch runs in a row that fail to reach a terminal or Factorial before the mail");
  // textEdited fires for typing only, not for setText. With textChanged, as the other edits use,
  // FillOptions would store the default merely by showing it.
  connect(SE_connection_lost_after_runs, &QLineEdit::textEdited, this,
          [this] { RunsChangeTracking(SE_connection_lost_after_runs); });
  withEdit(CB_send_email_on_connection_lost, E_send_email_on_connection_lost);
  // The count on a row of its own under its box, so that the addresses keep the width of the other mails'.
  auto* runsRow = new QHBoxLayout;
  runsRow->setContentsMargins(22, 0, 0, 0);
  runsRow->addWidget(L_connection_lost_after_runs);
  runsRow->addWidget(SE_connection_lost_after_runs);
  runsRow->addStretch();
  layout->addLayout(runsRow);
  CB_after_getrecord_do_deleteallrecord =
      OptionBox(QKey(keys::DeleteAllRecordAfterGetRecord), "After \"GetRecord\", DeleteAllRecord");
  layout->addWidget(CB_after_getrecord_do_deleteallrecord);
  CB_delete_user_if_terminated_date =
      OptionBox(QKey(keys::DeleteUserIfTerminated), "Delete \"Hanvon User\" on \"Factorial Terminate Date\"");
  layout->addWidget(CB_delete_user_if_terminated_date);

  // The caption box only labels the list: always ticked, never clicked.
  CB_identity_type_caption = new QCheckBox("Hanvon \"Identity Type\" for \"New User\":", TI_aplicacio);
  CB_identity_type_caption->setObjectName("CB_identity_type_caption");
  CB_identity_type_caption->setChecked(true);
  CB_identity_type_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Both settings are needed: the attribute above keeps the mouse from ticking the box, and
  // without focus the space key cannot do it either.
  CB_identity_type_caption->setFocusPolicy(Qt::NoFocus);
  CBX_identity_type_for_new_user = new QComboBox(TI_aplicacio);
  // A new index is stored at once, so a wheel turn meant for something else would otherwise change
  // the setting unnoticed.
  TakeWheelOnlyWithFocus(CBX_identity_type_for_new_user);
  CBX_identity_type_for_new_user->setObjectName(QKey(keys::IdentityTypeForNewUser));
  // The position in this list is the stored value, 0 or 1. Reordering the entries would change the
  // meaning of what is already stored.
  CBX_identity_type_for_new_user->addItems({"False Face", "ID + Pin (as ID)"});
  // addItems has selected entry 0 by itself. Back at -1, the first setCurrentIndex in FillOptions
  // counts as a change even for 0 and is stored. This comes before the connect, so that -1 itself
  // is not written.
  CBX_identity_type_for_new_user->setCurrentIndex(-1);
  connect(CBX_identity_type_for_new_user, &QComboBox::currentIndexChanged, this,
          [this] { ComboBoxChange(CBX_identity_type_for_new_user); });
  auto* identity = new QHBoxLayout;
  identity->addWidget(CB_identity_type_caption);
  identity->addWidget(CBX_identity_type_for_new_user, 1);
  layout->addLayout(identity);

  L_company_identifier_list_not_included =
      Caption(TI_aplicacio, "L_company_identifier_list_not_included",
              "ID's NOT Included:", "List of nUserID's to read (separated by commas). \"Empty\" == ALL nUserID's");
  E_company_identifier_list_not_included = new QLineEdit(TI_aplicacio);
  E_company_identifier_list_not_included->setObjectName(QKey(keys::ExcludedUserIds));
  E_company_identifier_list_not_included->setPlaceholderText(
      "List of company IDs that will not be included (separated by comma)");
  connect(E_company_identifier_list_not_included, &QLineEdit::textChanged, this,
          [this] { EditChangeTracking(E_company_identifier_list_not_included); });
  auto* excluded = new QHBoxLayout;
  excluded->addWidget(L_company_identifier_list_not_included);
  excluded->addWidget(E_company_identifier_list_not_included, 1);
  layout->addLayout(excluded);
}

// Reads the terminal list here, asks Factorial in the worker and fills the page in the completion.
// A caller that needs the filled page waits for ApplicationPageLoaded; a call made during a load
// returns at once and starts nothing.
void TFMain::LoadApplicationPage() {
  if (pageLoading_) return;

  std::vector<std::string> ips;
  std::string readError;
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    // Terminals are numbered from 1 without gaps, and the first empty address ends the list: with
    // 1 and 3 set but 2 empty, only terminal 1 gets a row.
    for (int n = 1;; ++n) {
      std::string ip = reg.ReadString(keys::TerminalIp(n));
      if (ip.empty()) break;
      ips.push_back(std::move(ip));
    }
  } catch (const std::exception& e) {
    readError = e.what();  // the rows of the terminals read so far are still built
  }

  // Factorial answers off the window's thread; the rows are built when every terminal's answer is in.
  auto fetched = std::make_shared<std::vector<json::Json>>();
  // Locations are asked for after the rows' answers; when those failed, their message is the only one.
  struct TLocations {
    std::optional<std::vector<TFactorialLocation>> list;
    std::string error;
  };
  // Both closures share the results by pointer, since this method's locals may be gone when they
  // run. The worker writes them and the completion reads them afterwards.
  auto locations = std::make_shared<TLocations>();
  // What is set in these three lines must be undone by the completion on success and failure
  // alike: EndPageLoad resets the flag and the button, and the override cursor, which Qt stacks,
  // needs exactly one restore.
  pageLoading_ = true;
  FAppConfig->SetAccessEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The first closure captures no widget and not this window, because Qt widgets may be used only
  // on the GUI thread. Window work belongs in the second closure.
  context_.Peers.Run(
      this,
      [fetched, locations, count = ips.size()](TPeerClients& peers) {
        TDM_apiFACTORIAL& factorial = peers.Factorial;
        factorial.OAuth2();
        // One entry is added per answer, so the results may be shorter than the terminal list.
        // With three terminals and a failure on the second request, one entry remains, one row is
        // built and the locations are not asked for.
        for (size_t i = 0; i < count; ++i)
          fetched->push_back(BreakConfigurations(factorial.Get(1, BreakConfigurationsPath, false)));
        // Caught separately, so that missing locations do not turn into an error of the whole
        // load: the rows stand, and the message goes to the location list alone.
        try {
          locations->list = GetLocations(factorial, 1);
        } catch (const std::exception& e) {
          locations->error = e.what();
        }
      },
      [this, ips, fetched, locations, readError](const std::string& error) {
        // The busy cursor goes first, so that it does not cover the messages FillApplicationPage
        // may show.
        QApplication::restoreOverrideCursor();
        // The list says when Factorial has no locations to offer; a message at every opening would say it
        // again and again.
        FillLocations(locations->list ? &*locations->list : nullptr, locations->error);
        // Only one message is shown: a fetch error takes precedence over a failure to read the
        // terminal list.
        FillApplicationPage(ips, *fetched, error.empty() ? readError : error);
      });
}

void TFMain::EndPageLoad() {
  pageLoading_ = false;
  FAppConfig->SetAccessEnabled(true);
}

// The number of rows follows breaks, not ips, so breaks must never be the longer one. Index i
// belongs to terminal i + 1, in the caption as in the stored keys.
void TFMain::FillApplicationPage(const std::vector<std::string>& ips, const std::vector<json::Json>& breaks,
                                 const std::string& error) {
  // Rows of an earlier load go first, or they would show twice. Deleting a widget also takes it
  // out of its layout, which leaves the stretch; findChildren returns a list of its own, so the
  // deletions do not disturb the loop.
  for (auto* row : SB_Devices->widget()->findChildren<ui::TDeviceBlock*>(Qt::FindDirectChildrenOnly)) delete row;
  auto* stack = static_cast<QVBoxLayout*>(SB_Devices->widget()->layout());
  for (size_t i = 0; i < breaks.size(); ++i) {
    auto* row = new ui::TDeviceBlock(context_.Dialogs, this, QString::number(i + 1), TerminalCaption(i + 1, ips[i]),
                                     true, true, breaks[i], false, false);
    stack->insertWidget(stack->count() - 1, row);  // above the closing stretch
  }
  // Released before the messages and the options, so that neither an open message nor unreadable
  // options keep the access button disabled.
  EndPageLoad();
  if (!error.empty()) {
    context_.Dialogs.Message(this, "ERROR getDeviceList:" + QString::fromStdString(error),
                             TDialogRunner::TMessageKind::Warning);
  }
  // A failure in FillOptions leaves the remaining controls as they were and skips the account
  // list, yet the page is still shown and the signal still emitted.
  try {
    FillOptions();
    FillAccountList();
  } catch (const std::exception& e) {
    context_.Dialogs.Message(this, QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
  }
  // Every load resets this command, replacing whatever was typed on the test page.
  E_test_hanvon_command->setText("GetRecord(start_time=\"" + QDate::currentDate().toString("yyyy-MM-dd") +
                                 " 00:00:00\" end_time=\"2099-12-31 24:00:00\")");
  TC->setCurrentWidget(TI_aplicacio);
  emit ApplicationPageLoaded();
}

// Showing a value other than the one shown runs the control's change handler, so a default is stored at once.
void TFMain::FillOptions() {
  TAPIRegistry reg(App().AppSettingsFolder, true);
  // On the first load the box is unticked: a value of true toggles it and is written, while false
  // changes nothing and writes nothing.
  auto tick = [&reg](QCheckBox* box) { box->setChecked(keys::BoolOrDefault(reg, Std(box->objectName()))); };
  auto text = [&reg](QLineEdit* edit) {
    edit->setText(QString::fromStdString(reg.ReadString(Std(edit->objectName()))));
  };
  tick(REC_autodefine_in_out);
  tick(CB_send_email_on_service_not_working);
  text(E_send_email_on_service_not_working);
  tick(CB_send_email_on_forced_attendance);
  text(E_send_email_on_forced_attendance);
  tick(CB_send_email_on_invalid_break);
  text(E_send_email_on_invalid_break);
  tick(CB_send_email_on_connection_lost);
  text(E_send_email_on_connection_lost);
  SE_connection_lost_after_runs->setText(
      QString::number(keys::IntegerOrDefault(reg, Std(SE_connection_lost_after_runs->objectName()))));
  tick(CB_after_getrecord_do_deleteallrecord);
  tick(CB_delete_user_if_terminated_date);
  // An unreadable value counts as 0, and anything but 1 selects the first entry: a stored 7 shows
  // as 0.
  int identity = 0;
  try {
    identity = reg.ReadInteger(Std(CBX_identity_type_for_new_user->objectName()));
  } catch (const RegistryError&) {
  }
  CBX_identity_type_for_new_user->setCurrentIndex(identity == 1 ? 1 : 0);
  const std::string excludedKey = Std(E_company_identifier_list_not_included->objectName());
  const std::string excluded = reg.ReadString(excludedKey);
  // Setting empty text in an empty field raises no textChanged, so EditChangeTracking would not
  // write the key; it is written here instead.
  if (excluded.empty()) reg.WriteString(excludedKey, "");
  E_company_identifier_list_not_included->setText(QString::fromStdString(excluded));
}

void TFMain::SelectedChange(QCheckBox* box) {
  StoreSetting(context_.Dialogs, box,
               [box](TAPIRegistry& reg) { reg.WriteBool(Std(box->objectName()), box->isChecked()); });
}

void TFMain::EditChangeTracking(QLineEdit* edit) {
  StoreSetting(context_.Dialogs, edit,
               [edit](TAPIRegistry& reg) { reg.WriteString(Std(edit->objectName()), Std(edit->text())); });
}

void TFMain::RunsChangeTracking(QLineEdit* edit) {
  // Changing 5 to 12 passes through an empty field, which is not acceptable, so 5 stays stored;
  // then 1 is stored, and finally 12.
  if (!edit->hasAcceptableInput()) return;
  StoreSetting(context_.Dialogs, edit,
               [edit](TAPIRegistry& reg) { reg.WriteInteger(Std(edit->objectName()), edit->text().toInt()); });
}

void TFMain::ComboBoxChange(QComboBox* list) {
  StoreSetting(context_.Dialogs, list,
               [list](TAPIRegistry& reg) { reg.WriteInteger(Std(list->objectName()), list->currentIndex()); });
}

}  // namespace qta

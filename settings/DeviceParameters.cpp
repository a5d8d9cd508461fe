/*
 * Answers one question about a terminal per call: a static function builds a dialog on the stack,
 * picks its page, loads the current value, hands the dialog to the runner and reads the widgets
 * back before the dialog is destroyed. The list page keeps a row's meaning in item data, not in
 * its caption, so preselecting and reading the answer go through the same stored text and number.
 * A missing result means that nothing was decided, which callers must keep apart from an empty
 * text.
 */
#include "settings/DeviceParameters.h"

#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/DateTime.h"
#include "settings/DialogRunner.h"
#include "settings/WheelGuard.h"
#include "settings/WindowPlacement.h"

namespace qta {

namespace {

// Both the caption and the stored text of the row that clears a meaning; ChosenClockType turns it
// into an empty text before it can leave the dialog.
constexpr char NoUse[] = "<no use>";

// Creating the item with its list appends it and hands over ownership, so the order of calls is
// the order of rows. Number 0 stands for no break configuration.
QListWidgetItem* AddChoice(QListWidget* list, const QString& text, const QString& stored, int number = 0) {
  auto* item = new QListWidgetItem(text, list);
  item->setData(TFDeviceParameters::StoredTextRole, stored);
  item->setData(TFDeviceParameters::NumberRole, number);
  return item;
}

void AddSeparator(QListWidget* list) {
  auto* item = new QListWidgetItem(list);
  // Without flags the row cannot be selected; the double click, the preselection and
  // ChosenClockType all test the selectable flag to pass over it.
  item->setFlags(Qt::NoItemFlags);
  item->setSizeHint(QSize(0, 5));
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  list->setItemWidget(item, line);
}

// What choosing the item stores: its stored text, with a break configuration's number after a "-".
QString ItemValue(const QListWidgetItem* item) {
  const QString stored = item->data(TFDeviceParameters::StoredTextRole).toString();
  const int number = item->data(TFDeviceParameters::NumberRole).toInt();
  // "start" with 7 becomes "start-7"; "start" with 0 stays "start".
  return number > 0 ? stored + "-" + QString::number(number) : stored;
}

// A break configuration's "id" as a number; 0 when it is not an integer.
int BreakId(const json::Json& config) {
  const auto id = config.find("id");
  if (id == config.end() || !id->is_number_integer()) return 0;
  return id->get<int>();
}

QString BreakName(const json::Json& config) {
  const auto name = config.find("name");
  return name != config.end() && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString();
}

// ISO 8601 text as the local moment it stands for.
std::optional<QDateTime> LocalMoment(const QString& text) {
  const auto parsed = ParseISO8601(text.trimmed().toStdString());
  if (!parsed) return std::nullopt;
  const DateTimeParts p = DecodeDateTime(*parsed);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

}  // namespace

// Both pages are built whichever question is asked; addWidget gives them to the stack, so they
// need no parent at creation.
TFDeviceParameters::TFDeviceParameters(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FDeviceParameters");
  PC_Pages = new QStackedWidget(this);
  PC_Pages->setObjectName("PC_Pages");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PC_Pages);

  TS_StartReadingDateFrom = new QWidget;
  TS_StartReadingDateFrom->setObjectName("TS_StartReadingDateFrom");
  L_StartReadingDateFrom = new QLabel("Start Reading Date From", TS_StartReadingDateFrom);
  L_StartReadingDateFrom->setObjectName("L_StartReadingDateFrom");
  L_StartReadingDateFrom->setGeometry(12, 8, 172, 18);
  DTP_Date = new QDateEdit(TS_StartReadingDateFrom);
  DTP_Date->setObjectName("DTP_Date");
  TakeWheelOnlyWithFocus(DTP_Date);
  DTP_Date->setDisplayFormat("yyyy-MM-dd");
  DTP_Date->setCalendarPopup(true);
  DTP_Date->setGeometry(8, 30, 100, 24);
  DTP_Time = new QTimeEdit(TS_StartReadingDateFrom);
  DTP_Time->setObjectName("DTP_Time");
  TakeWheelOnlyWithFocus(DTP_Time);
  DTP_Time->setDisplayFormat("HH:mm:ss");
  DTP_Time->setGeometry(110, 30, 78, 24);
  Btn_OK = new QPushButton("OK", TS_StartReadingDateFrom);
  Btn_OK->setObjectName("Btn_OK");
  Btn_OK->setDefault(true);
  Btn_OK->setGeometry(60, 70, 76, 26);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  PC_Pages->addWidget(TS_StartReadingDateFrom);

  TS_SelectClockType = new QWidget;
  TS_SelectClockType->setObjectName("TS_SelectClockType");
  LB_ClockType = new QListWidget(TS_SelectClockType);
  LB_ClockType->setObjectName("LB_ClockType");
  auto* clockLayout = new QVBoxLayout(TS_SelectClockType);
  clockLayout->setContentsMargins(4, 4, 4, 4);
  clockLayout->addWidget(LB_ClockType);
  connect(LB_ClockType, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // This page has no button, so a double click is its way to accept; on the separator it does
    // nothing.
    if (item->flags() & Qt::ItemIsSelectable) accept();
  });
  PC_Pages->addWidget(TS_SelectClockType);
}

std::optional<QString> TFDeviceParameters::Execute_StartReadingDateFrom(TDialogRunner& runner, QWidget* owner,
                                                                        const QString& device,
                                                                        const QString& dateTime) {
  TFDeviceParameters dialog(owner);
  dialog.setWindowTitle(device);
  dialog.PC_Pages->setCurrentWidget(dialog.TS_StartReadingDateFrom);
  dialog.setFixedSize(196, 130);
  const QDateTime shown = LocalMoment(dateTime).value_or(QDateTime::currentDateTime());
  dialog.DTP_Date->setDate(shown.date());
  dialog.DTP_Time->setTime(shown.time());
  CentreOn(dialog, owner);
  if (runner.Run(dialog) != QDialog::Accepted) return std::nullopt;
  // Without an AM/PM mark "hh" runs from 00 to 23, so five past two in the afternoon comes out as
  // 14:05:00.
  return QDateTime(dialog.DTP_Date->date(), dialog.DTP_Time->time()).toString("yyyy-MM-dd hh:mm:ss");
}

// A configuration with id 7 and name "Lunch" becomes the row "Break-Start [Lunch]" with the value
// "start-7". One without a positive integer id gets the plain value "start", the same as the
// default row. Anything but an array adds no rows, and entries that are not objects are passed
// over.
void TFDeviceParameters::FillClockTypes(const json::Json& clockTypes) {
  AddChoice(LB_ClockType, NoUse, NoUse);
  AddChoice(LB_ClockType, "In/Out", "io");
  AddChoice(LB_ClockType, "Clock-In", "in");
  AddChoice(LB_ClockType, "Clock-Out", "out");
  AddSeparator(LB_ClockType);
  AddChoice(LB_ClockType, "Break-Start [Default]", "start");
  if (clockTypes.is_array()) {
    for (const auto& config : clockTypes) {
      if (config.is_object()) {
        AddChoice(LB_ClockType, "Break-Start [" + BreakName(config) + "]", "start", BreakId(config));
      }
    }
  }
  AddChoice(LB_ClockType, "Break-End", "end");
}

std::optional<QString> TFDeviceParameters::ChosenClockType() const {
  const QListWidgetItem* item = LB_ClockType->currentItem();
  if (!item || !(item->flags() & Qt::ItemIsSelectable)) return std::nullopt;
  const QString value = ItemValue(item);
  // The empty text is a real answer that clears the meaning, unlike the nullopt above.
  return value == NoUse ? QString() : value;
}

std::optional<QString> TFDeviceParameters::Execute_SelectClockType(TDialogRunner& runner, QWidget* owner,
                                                                   const QString& device, const QString& code,
                                                                   const QString& current,
                                                                   const json::Json& clockTypes) {
  TFDeviceParameters dialog(owner);
  dialog.setWindowTitle(device + " - Code " + code);
  dialog.PC_Pages->setCurrentWidget(dialog.TS_SelectClockType);
  dialog.setFixedSize(178, 230);
  dialog.FillClockTypes(clockTypes);
  // An empty stored meaning is looked up under the text of the no-use row, since that is the value
  // ItemValue gives for it.
  const QString wanted = current.isEmpty() ? QString(NoUse) : current;
  for (int i = 0; i < dialog.LB_ClockType->count(); ++i) {
    QListWidgetItem* item = dialog.LB_ClockType->item(i);
    // The first match wins, so a plain "start" selects the default row. If "start-7" is stored and
    // configuration 7 is no longer offered, nothing matches and the loop selects no row.
    if ((item->flags() & Qt::ItemIsSelectable) && ItemValue(item) == wanted) {
      dialog.LB_ClockType->setCurrentItem(item);
      break;
    }
  }
  CentreOn(dialog, owner);
  if (runner.Run(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.ChosenClockType();
}

}  // namespace qta

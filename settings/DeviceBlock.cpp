/*
 * Shows one terminal as a header strip and one or two strips of code fields, and stores each
 * change as it is made. The fields are read-only: an event filter turns double clicks into a
 * dialog for the last-read date or a code's meaning, or into a step of the code's observation. A
 * new meaning is stored by way of the field's textChanged signal, so setting the text is also what
 * saves it. For that reason initial texts are set before the signal is connected, and later ones
 * outside the Store callbacks, since each opens Store again.
 */
#include "settings/DeviceBlock.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/DeviceParameters.h"
#include "settings/DialogRunner.h"
#include "settings/QtText.h"
#include "settings/StoreSetting.h"

namespace qta::ui {

namespace {

constexpr int HeaderHeight = 25;
constexpr int CodeLineHeight = 20;
constexpr int StripGap = 2;
constexpr int CodeFieldWidth = 45;
constexpr int CodeLabelWidth = 14;
constexpr char ObservationHint[] = "Blue = \"Send Event Info\" / Red = \"Send Device Name\" (dbl-click to change)";

// What a first display shows for a code that was never configured.
QString DefaultMeaning(int code) {
  static const char* const defaults[] = {"io", "in", "out", "start", "end"};
  // Codes 0 to 4 have a default, such as "in" for 1; from 5 on the text is empty.
  return code >= 0 && code < 5 ? defaults[code] : "";
}

QFrame* Strip(QWidget* row, const QString& name, int height) {
  auto* strip = new QFrame(row);
  strip->setObjectName(name);
  strip->setFrameShape(QFrame::Box);
  strip->setFrameShadow(QFrame::Plain);
  strip->setFixedHeight(height);
  return strip;
}

// On a field "tag" is the code. On a code's label "tag" is the observation and the code is under
// "code", so this must not be called with a label.
int CodeOf(QObject* field) { return field->property("tag").toInt(); }

}  // namespace

TDeviceBlock::TDeviceBlock(TDialogRunner& dialogs, QWidget* owner, const QString& dev_id, const QString& dev_name,
                           bool dev_status, bool dev_selected, const json::Json& _clock_type, bool segona_linia_9a16,
                           bool habilita_observations)
    : QFrame(owner), pare(owner), clock_type(_clock_type), dialogs_(dialogs), id_(dev_id) {
  setObjectName("device_" + dev_id);
  setFrameShape(QFrame::NoFrame);
  const int lines = segona_linia_9a16 ? 2 : 1;
  // One line gives 2 + 25 + (2 + 20) + 2 = 51 pixels and two lines give 73, which matches the
  // margins and spacing of the layout below.
  setFixedHeight(StripGap + HeaderHeight + lines * (StripGap + CodeLineHeight) + StripGap);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, StripGap, 5, StripGap);
  layout->setSpacing(StripGap);

  // This object name is also the settings key of the tick, read back in SelectedChange_ParentName;
  // renaming the strip would lose the stored choice.
  QFrame* header = Strip(this, "device_" + dev_id, HeaderHeight);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(10, 2, 0, 2);
  headerLayout->setSpacing(10);
  DeviceNumber = new QLineEdit(dev_id, header);
  DeviceNumber->setObjectName("device_number_" + dev_id);
  DeviceNumber->setReadOnly(true);
  DeviceNumber->setFixedWidth(100);
  DeviceNumber->setEnabled(dev_status);
  DeviceSelected = new QCheckBox(header);
  DeviceSelected->setObjectName("device_selected_" + dev_id);
  DeviceSelected->setFixedWidth(20);
  // Set before the signal is connected, so that showing the state does not write it back.
  DeviceSelected->setChecked(dev_selected);
  connect(DeviceSelected, &QCheckBox::toggled, this, &TDeviceBlock::SelectedChange_ParentName);
  std::string lastRead;
  Store([&](TAPIRegistry& reg) { lastRead = reg.ReadString(keys::LastRead(dev_id.toInt())); });
  DeviceLabel = new QLabel(dev_name + " [" + (lastRead.empty() ? "--" : QStr(lastRead)) + "]", header);
  DeviceLabel->setObjectName("device_label_" + dev_id);
  DeviceLabel->installEventFilter(this);
  headerLayout->addWidget(DeviceNumber);
  headerLayout->addWidget(DeviceSelected);
  headerLayout->addWidget(DeviceLabel, 1);
  layout->addWidget(header);

  AddCodeLine(0, 0, 8, habilita_observations);
  if (segona_linia_9a16) AddCodeLine(1, 9, 16, habilita_observations);
}

// Reads of the settings in this class go through here as well as writes; the callback passes what
// it read out through captured locals.
void TDeviceBlock::Store(const std::function<void(TAPIRegistry&)>& write) { StoreSetting(dialogs_, this, write); }

// Places the codes from left to right, each taking 14 pixels for its label, 45 for its field and 2
// of gap. Code 0 starts its field at 10 + 14 = 24 and code 1 at 24 + 47 + 14 = 85; code 9 starts
// at 10 + 75 = 85, so the two lines stand in columns.
void TDeviceBlock::AddCodeLine(int line, int firstCode, int lastCode, bool observations) {
  QFrame* strip = Strip(this, "device_tnakey_" + id_ + "_" + QString::number(line), CodeLineHeight);
  layout()->addWidget(strip);
  int left = 10;  // the strip's padding
  for (int code = firstCode; code <= lastCode; ++code) {
    // Code 9 starts line 1 under code 1 of line 0.
    left += code == 9 ? 75 : CodeLabelWidth;
    AddCodeField(strip, code, left, observations);
    left += CodeFieldWidth + 2;
  }
  // The codes have absolute places: the strip asks for their width so that the rows scroll instead of cutting.
  strip->setMinimumWidth(left + 10);
}

void TDeviceBlock::AddCodeField(QWidget* strip, int code, int left, bool observations) {
  const int n = id_.toInt();
  QFont small = font();
  small.setPixelSize(10);

  auto* field = new QLineEdit(strip);
  field->setObjectName(id_ + "_tnakey_" + QString::number(code));
  field->setProperty("tagString", id_);
  field->setProperty("tag", code);
  field->setReadOnly(true);
  field->setFont(small);
  field->setPlaceholderText("dbl-clk");
  field->setGeometry(left, 2, CodeFieldWidth, CodeLineHeight - 4);
  std::string url, id;
  bool ownMeaning = false;  // a meaning stored for this code on this terminal, even an empty one
  Store([&](TAPIRegistry& reg) {
    ownMeaning = reg.ValueExists(keys::TnaKeyUrl(n, code));
    url = reg.ReadString(keys::TnaKeyUrl(n, code));
    id = reg.ReadString(keys::TnaKeyId(n, code));
  });
  // Joins the two stored parts as TnaEditChangeTracking splits them: "in" and "4" show as "in-4",
  // and an empty id leaves out the dash.
  field->setText(QStr(url) + (id.empty() ? "" : "-" + QStr(id)));
  field->installEventFilter(this);
  // From here on a changed text is stored, which the carry-over below relies on.
  connect(field, &QLineEdit::textChanged, this, [this, field] { TnaEditChangeTracking(field); });

  auto* label = new QLabel(QString::number(code), strip);
  label->setObjectName("L_" + field->objectName());
  label->setProperty("code", code);
  label->setFont(small);
  label->setGeometry(left - CodeLabelWidth, 2, CodeLabelWidth, CodeLineHeight - 4);

  int observation = 0;
  bool firstDisplay = false;
  QString carried;
  Store([&](TAPIRegistry& reg) {
    try {
      observation = reg.ReadInteger(keys::TnaKeyObservation(n, code));
      // Leaves just the callback: a terminal with its own observation key needs no carry-over.
      return;
    } catch (const RegistryError&) {
      firstDisplay = true;  // on this terminal: carry over the older, terminal-independent keys
    }
    // Written before the older key is tried, so that the key exists even when there is nothing to
    // carry over and the next display takes the early return above.
    reg.WriteInteger(keys::TnaKeyObservation(n, code), 0);
    // Has its own try so that a missing older observation does not keep the older text from being
    // read.
    try {
      observation = reg.ReadInteger(keys::OldTnaKeyObservation(code));
      reg.WriteInteger(keys::TnaKeyObservation(n, code), observation);
    } catch (const RegistryError&) {
    }
    carried = QStr(reg.ReadString(keys::OldTnaKeyText(code)));
  });
  // Shown after the folder is closed: each text change stores itself. A meaning of the code's own (set by hand,
  // without its observation key) is kept; the older key or the default only fills a code that has none.
  if (firstDisplay && !ownMeaning) {
    field->setText(carried);
    // An empty carried text changes nothing in an empty field and so stores nothing; the default
    // then fills codes 0 to 4, and higher codes stay unset.
    if (field->text().isEmpty()) field->setText(DefaultMeaning(code));
  }
  ShowObservation(label, observation);
  if (observations) {
    label->setToolTip(ObservationHint);
    // Without the filter a double click on the code's label has no effect, so the observation is
    // shown but cannot be changed.
    label->installEventFilter(this);
  }
}

// Keeps the value on the label as well as colouring it, because the next double click counts on
// from there.
void TDeviceBlock::ShowObservation(QLabel* label, int observation) {
  label->setProperty("tag", observation);
  const char* style = observation == 1   ? "color: blue; font-weight: bold;"
                      : observation == 2 ? "color: red; font-weight: bold;"
                                         : "color: black; font-weight: normal;";
  label->setStyleSheet(style);
}

bool TDeviceBlock::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // Tested first because DeviceLabel is a QLabel too and would otherwise fall into the
    // observation branch below.
    if (watched == DeviceLabel) {
      Seleccionar_StartReadingDateFrom();
      return true;
    }
    if (auto* field = qobject_cast<QLineEdit*>(watched)) {
      Seleccionar_SelectClockType(field);
      return true;
    }
    if (auto* label = qobject_cast<QLabel*>(watched)) {
      SendEventInfoToObservations(label);
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void TDeviceBlock::SelectedChange_ParentName(bool checked) {
  // The key is the header strip's name, "device_" and the terminal's id.
  Store([&](TAPIRegistry& reg) { reg.WriteBool(Std(DeviceSelected->parentWidget()->objectName()), checked); });
}

void TDeviceBlock::Seleccionar_StartReadingDateFrom() {
  const QString text = DeviceLabel->text();
  const qsizetype open = text.indexOf('[');
  const qsizetype close = text.indexOf(']', open + 1);
  // Takes the text between the brackets: in "Gate [--]" they stand at 5 and 8, so two characters
  // from 6 give "--". A label without an opening bracket gives an empty text.
  const QString shown = open < 0 ? QString() : text.mid(open + 1, close < 0 ? -1 : close - open - 1);
  const std::optional<QString> chosen = TFDeviceParameters::Execute_StartReadingDateFrom(dialogs_, pare, id_, shown);
  // No value means no choice was made, and both the setting and the label stay as they were.
  if (!chosen) return;
  Store([&](TAPIRegistry& reg) { reg.WriteString(keys::LastRead(id_.toInt()), Std(*chosen)); });
  DeviceLabel->setText((open < 0 ? text + " [" : text.left(open + 1)) + *chosen + "]");
}

void TDeviceBlock::Seleccionar_SelectClockType(QLineEdit* field) {
  // Marks the field being edited while the dialog is open; the last line of the method takes the
  // mark away whether or not something was chosen.
  field->setStyleSheet("color: blue; font-weight: bold;");
  const QString code = QString::number(CodeOf(field));
  const std::optional<QString> chosen =
      TFDeviceParameters::Execute_SelectClockType(dialogs_, pare, id_, code, field->text(), clock_type);
  // This also stores the choice, through textChanged; choosing the text already shown emits no
  // signal and writes nothing.
  if (chosen) field->setText(*chosen);
  field->setStyleSheet("color: black; font-weight: normal;");
}

void TDeviceBlock::TnaEditChangeTracking(QLineEdit* field) {
  const QString text = field->text();
  // The first dash divides the text, so "in-4-b" gives "in" and "4-b". Without a dash the id is
  // written empty, which clears the id of an earlier meaning.
  const qsizetype dash = text.indexOf('-');
  const QString url = dash < 0 ? text : text.left(dash);
  const QString id = dash < 0 ? QString() : text.mid(dash + 1);
  const int code = CodeOf(field);
  Store([&](TAPIRegistry& reg) {
    reg.WriteString(keys::TnaKeyUrl(id_.toInt(), code), Std(url));
    reg.WriteString(keys::TnaKeyId(id_.toInt(), code), Std(id));
  });
}

void TDeviceBlock::SendEventInfoToObservations(QLabel* label) {
  // Steps through 0, 1, 2 and back to 0, as (2 + 1) % 3 is 0.
  const int next = (label->property("tag").toInt() + 1) % 3;
  Store([&](TAPIRegistry& reg) {
    reg.WriteInteger(keys::TnaKeyObservation(id_.toInt(), label->property("code").toInt()), next);
  });
  ShowObservation(label, next);
}

}  // namespace qta::ui

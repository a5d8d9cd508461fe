// The panels and bound fields of TFAppConfig: the panel item, the field builders, the single-field panels and
// the two timer panels. Every field goes through the frame's binder.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "settings/AppConfig.h"
#include "settings/EditNumeric.h"
#include "settings/SettingsContext.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

// Extra height of a label or control drawn at a font size other than the standard one.
int Growth(int fontSize) { return fontSize == 0 ? 0 : static_cast<int>((fontSize - 12) * 1.5); }

// The layouts' font sizes are pixels, against a standard text of 12: in points they would grow a caption of 11
// past its 17-pixel line.
void ApplyFontSize(QWidget* widget, int fontSize) {
  // Zero stands for the standard size and leaves the widget's font alone.
  if (fontSize == 0) return;
  QFont font = widget->font();
  font.setPixelSize(fontSize);
  widget->setFont(font);
}

// A list item with its heading label at the top and its separating line at the bottom.
QFrame* PanelItem(const QString& heading, int height) {
  // Made without a parent; the layout it is inserted into gives it one. The layout holds just the
  // heading, a stretch and the line: in a panel of height 55 they take 25, 29 and 1. The fields
  // are placed over the stretch at fixed positions, outside the layout.
  auto* panel = new QFrame;
  panel->setFixedHeight(height);
  auto* line = new QFrame(panel);
  line->setObjectName("Line");
  line->setStyleSheet("background-color: rgba(0, 0, 139, 102);");  // dark blue at opacity 0.4
  // Created before the fields, which therefore lie above it where they overlap: a field at y 22
  // covers the last three rows of the heading.
  auto* label = new QLabel(heading.toUpper(), panel);
  label->setObjectName("L_heading");
  label->setStyleSheet("color: green; font-weight: bold; padding-left: 16px;");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  label->setFixedHeight(25);
  line->setFixedHeight(1);
  layout->addWidget(label);
  layout->addStretch();
  layout->addWidget(line);
  return panel;
}

}  // namespace

// For panels whose fields the caller adds afterwards; the single-field builders below fill the
// panel first and append it last.
QFrame* TFAppConfig::API_Panel(const QString& heading, int height) {
  QFrame* panel = NewPanel(heading, height);
  AppendPanel(panel);
  return panel;
}

// Leaves the panel hidden and outside the layout. It is entered in lbiSettings_, the list
// LoginDone goes through to show or hide the panels, so a panel made in some other way would miss
// that.
QFrame* TFAppConfig::NewPanel(const QString& heading, int height) {
  QFrame* panel = PanelItem(heading, height);
  panel->hide();
  lbiSettings_.push_back(panel);
  return panel;
}

void TFAppConfig::AppendPanel(QFrame* panel) {
  // Before the stretch that keeps the panels at the top.
  panelsLayout_->insertWidget(panelsLayout_->count() - 1, panel);
}

// Every caption goes through here, so the places of the controls below rest on its height: 17,
// plus the growth for another font size.
QLabel* TFAppConfig::FieldLabel(QWidget* parent, const QString& text, int x, int y, int width, int fontSize) {
  auto* label = new QLabel(text, parent);
  if (fontSize == 0) {
    // A caption a little smaller than its control's text, so that it fits above the control as the layout's
    // pixel positions intend; it may run into the gap before the next field.
    QFont font = label->font();
    // A font set in pixels has no point size, so this relies on the default label font being set
    // in points.
    font.setPointSizeF(font.pointSizeF() - 1);
    label->setFont(font);
  }
  ApplyFontSize(label, fontSize);
  // Size 16 adds (16 - 12) * 1.5 = 6, which makes the caption 23 high. Size 11 gives -1.5, cut to
  // -1, so 16 high.
  label->setGeometry(x, y, width + 6, 17 + Growth(fontSize));
  label->show();
  return label;
}

// Without a label the control sits at y itself; with one it moves down below the caption. The text
// isn't set here: key and default go to the binder.
QLineEdit* TFAppConfig::NewEditField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                     const QString& def, int x, int y, int width, bool password, int fontSize) {
  int top = y;
  if (!label.isEmpty()) {
    QLabel* caption = FieldLabel(parent, label, x, y, width, fontSize);
    // Both ways leave one free row. bottom() is the last row inside the caption, so at size 16 a
    // caption at y 22 covers 22 to 44 and the edit starts at 46.
    top = fontSize == 0 ? y + 18 : caption->geometry().bottom() + 2;
  }
  auto* edit = new QLineEdit(parent);
  ApplyFontSize(edit, fontSize);
  edit->setGeometry(x, top, width, 22 + Growth(fontSize));
  if (password) {
    edit->setEchoMode(QLineEdit::Password);
    QAction* reveal = edit->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), QLineEdit::TrailingPosition);
    reveal->setObjectName("passwordeditbutton");
    reveal->setToolTip("Show or hide the text");
    // The edit is the connection's context, so the connection ends with it and the captured
    // pointer can't outlive it.
    connect(reveal, &QAction::triggered, edit, [edit] {
      edit->setEchoMode(edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
    });
  }
  binder_.Bind(reg, edit, key, def, password);
  edit->show();
  return edit;
}

// Like NewEditField, but at the standard font size only, and a masked number has no button to
// reveal it.
TEditNumeric* TFAppConfig::NewNumericField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                           const QString& def, int x, int y, int width, bool password, int maxLength) {
  int top = y;
  if (!label.isEmpty()) {
    FieldLabel(parent, label, x, y, width, 0);
    top = y + 18;
  }
  auto* edit = new TEditNumeric(parent);
  edit->setGeometry(x, top, width, 22);
  // Zero or less leaves the edit's own limit in place.
  if (maxLength > 0) edit->setMaxLength(maxLength);
  if (password) edit->setEchoMode(QLineEdit::Password);
  binder_.Bind(reg, edit, key, def, password);
  edit->show();
  return edit;
}

// The height is that of the text area alone. A caption adds to it, so the panel needs at least 18
// more at the standard font size.
QPlainTextEdit* TFAppConfig::NewMemoField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                          const QString& def, int x, int y, int width, int height, int fontSize) {
  int top = y;
  if (!label.isEmpty()) {
    QLabel* caption = FieldLabel(parent, label, x, y, width, fontSize);
    top = fontSize == 0 ? y + 18 : caption->geometry().bottom() + 2;
  }
  auto* memo = new QPlainTextEdit(parent);
  ApplyFontSize(memo, fontSize);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setGeometry(x, top, width, height + Growth(fontSize));
  binder_.Bind(reg, memo, key, def);
  memo->show();
  return memo;
}

// A check box brings its own caption, so nothing is moved down for a label.
QCheckBox* TFAppConfig::NewCheckField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& caption,
                                      bool def, int x, int y, int width) {
  auto* box = new QCheckBox(caption, parent);
  box->setGeometry(x, y, width, 22);
  binder_.Bind(reg, box, key, def);
  box->show();
  return box;
}

// The minimum goes to the binder and isn't set on the control here. The timers use it to keep an
// interval from being zero.
QTimeEdit* TFAppConfig::NewTimeField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                     QTime def, QTime minimum, int x, int y, int width) {
  int top = y;
  if (!label.isEmpty()) {
    FieldLabel(parent, label, x, y, width, 0);
    top = y + 18;
  }
  auto* time = new QTimeEdit(parent);
  TakeWheelOnlyWithFocus(time);
  time->setDisplayFormat("HH:mm");
  time->setGeometry(x, top, width, 22);
  binder_.Bind(reg, time, key, def, minimum);
  time->show();
  return time;
}

// The button has no text when it is made; key, default and kind go to the binder. Its height of
// 38, against 22 for an edit, is why the panel around it is taller.
QPushButton* TFAppConfig::NewPathField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& def,
                                       int x, int y, int width, TPathKind kind) {
  auto* button = new QPushButton(parent);
  button->setGeometry(x, y, width, 38);
  button->setStyleSheet("text-align: left; padding: 2px 6px;");
  binder_.Bind(reg, button, key, def, kind);
  button->show();
  return button;
}

// The choices are separated by ';', and a closing one is allowed.
QComboBox* TFAppConfig::NewComboField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                      const QString& choices, const QString& def, int x, int y, int width) {
  int top = y;
  if (!label.isEmpty()) {
    FieldLabel(parent, label, x, y, width, 0);
    top = y + 18;
  }
  auto* list = new QComboBox(parent);
  TakeWheelOnlyWithFocus(list);
  list->setGeometry(x, top, width, 22);
  QStringList items = choices.split(';');
  // "a;b;" splits into "a", "b" and an empty text, and the last is dropped. An empty string splits
  // into a single empty text, so the list stays without items.
  if (!items.isEmpty() && items.back().isEmpty()) items.removeLast();
  list->addItems(items);
  // Filling an empty list selects its first item. This takes the selection back, so that the
  // binder starts from a list with nothing chosen.
  list->setCurrentIndex(-1);
  binder_.Bind(reg, list, key, def);
  list->show();
  return list;
}

// Mind the order of the last two arguments: height comes before width, unlike in the other
// builders.
QPushButton* TFAppConfig::NewButton(QWidget* parent, const QString& text, const QString& tagString, int tag,
                                    std::function<void(QPushButton*)> onClick, int x, int y, int height, int width) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("tagString", tagString);
  button->setProperty("tag", tag);
  button->setGeometry(x, y, width, height);
  // Calling an empty function would throw, so a button without a handler isn't connected.
  if (onClick) {
    // The handler gets the button itself and can read tagString and tag from it, which lets
    // several buttons share one handler.
    connect(button, &QPushButton::clicked, button, [button, onClick = std::move(onClick)] { onClick(button); });
  }
  button->show();
  return button;
}

// The text wraps within the width, but the height is fixed: lines that don't fit are cut off.
QLabel* TFAppConfig::NewInfoLabel(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(x, y, width, height);
  label->show();
  return label;
}

// The single-field panels all work alike: WithFolder supplies the registry, NewPanel makes a
// hidden panel, the builder puts the bound field in it, and AppendPanel adds it to the window when
// it is complete. The heading names the field, so the field gets no label and stays at y 22.
void TFAppConfig::API_Field(const QString& key, const QString& heading, const QString& def, bool password) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 55);
    // The object name is derived from the key, so each key should be used for one panel only if
    // the panel is to be found by it.
    panel->setObjectName("LBI_" + key);
    NewEditField(reg, panel, key, "", def, 16, 22, 289, password, 0);
    AppendPanel(panel);
  });
}

// The number is never masked here, as the false before maxLength shows.
void TFAppConfig::API_FieldNumeric(const QString& key, const QString& heading, const QString& def, int maxLength) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 55);
    panel->setObjectName("LBI_" + key);
    NewNumericField(reg, panel, key, "", def, 16, 22, 289, false, maxLength);
    AppendPanel(panel);
  });
}

// Two texts are shown: the heading at the top of the panel and the caption beside the box.
void TFAppConfig::API_FieldBool(const QString& key, const QString& heading, const QString& caption, bool def) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 55);
    panel->setObjectName("LBI_" + key);
    NewCheckField(reg, panel, key, caption, def, 16, 22, 289);
    AppendPanel(panel);
  });
}

void TFAppConfig::API_OpenDialogField(const QString& key, const QString& heading, const QString& def, TPathKind kind) {
  WithFolder([&](TAPIRegistry& reg) {
    // The button covers 22 to 59, which wouldn't fit in the 55 of the other panels.
    QFrame* panel = NewPanel(heading, 72);
    panel->setObjectName("LBI_" + key);
    NewPathField(reg, panel, key, def, 16, 22, 444, kind);
    AppendPanel(panel);
  });
}

// The argument order differs from NewComboField: the default comes before the choices here and
// after them there.
void TFAppConfig::API_FieldCombobox(const QString& key, const QString& heading, const QString& def,
                                    const QString& choices) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 54);
    panel->setObjectName("LBI_" + key);
    NewComboField(reg, panel, key, "", choices, def, 16, 22, 150);
    AppendPanel(panel);
  });
}

// Start time and interval are ordinary bound fields whose keys begin with name. QTime accepts
// hours from 0 to 23 only, so an interval of 24 hours can't be given as a default: QTime(24, 0) is
// invalid.
void TFAppConfig::TimerPeriodically_Afegir(const QString& name, const QString& heading, int repeatHours,
                                           int repeatMinutes, bool withEnable, const QString& enableKey,
                                           bool enableDefault, int startHour, int startMinute) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 76);
    panel->setObjectName("LBI_" + name);
    // Midnight is allowed as a start, but the interval below has a minimum of one minute.
    NewTimeField(reg, panel, name + "-timer-periodically-start-time", "Start Time (hh:mm)",
                 QTime(startHour, startMinute), QTime(0, 0), 16, 22, 105);
    NewTimeField(reg, panel, name + "-timer-periodically-repetitions", "Repeat each", QTime(repeatHours, repeatMinutes),
                 QTime(0, 1), 128, 22, 105);
    // The box has no label above it, so it is placed at 22 + 18 = 40, level with the two time
    // edits. Without withEnable, enableKey and enableDefault go unused.
    if (withEnable) NewCheckField(reg, panel, enableKey, "Enable", enableDefault, 250, 40, 105);
    // Written each time the panel is built, not just when missing, so the stored description
    // follows the heading.
    reg.WriteString((name + "-timer-periodically-descripcio").toStdString(), heading.toStdString());
    AppendPanel(panel);
  });
}

// The timer with an interval only: no start time and no enable box. Its keys contain
// "-timer-repeatedly-", so the same name can also serve a periodic timer without their values
// meeting.
void TFAppConfig::TimerRepeatedly_Afegir(const QString& name, const QString& heading, int hours, int minutes) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 76);
    panel->setObjectName("LBI_" + name);
    // The label takes 18 rows, so the edit covers 40 to 61 of the panel's 76.
    NewTimeField(reg, panel, name + "-timer-repeatedly-frequency", "Frequency (hh:mm)", QTime(hours, minutes),
                 QTime(0, 1), 16, 22, 105);
    reg.WriteString((name + "-timer-repeatedly-descripcio").toStdString(), heading.toStdString());
    AppendPanel(panel);
  });
}

}  // namespace qta

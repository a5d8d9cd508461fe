/*
 * Places each field by the same steps: caption, control, geometry, then the binder, which loads
 * the value and attaches the storing handler, and last show(). Anything that affects how a value
 * is taken in, such as a list's choices or a length limit, has to be set before binding. The
 * handlers point to the binder held in this object, so it must outlive the fields it has built.
 * Buttons and info labels are not bound to a key.
 */
#include "settings/FieldBuilders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>

#include "common/APIRegistry.h"
#include "settings/EditNumeric.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

// Extra height of a label or control drawn at a font size other than the standard one.
int Growth(int fontSize) { return fontSize == 0 ? 0 : static_cast<int>((fontSize - 12) * 1.5); }

// The layouts' font sizes are pixels, against a standard text of 12: in points they would grow a caption of 11
// past its 17-pixel line.
void ApplyFontSize(QWidget* widget, int fontSize) {
  // Size 0 keeps the widget's own font, and Growth then adds no height.
  if (fontSize == 0) return;
  QFont font = widget->font();
  font.setPixelSize(fontSize);
  widget->setFont(font);
}

}  // namespace

QLabel* TFieldBuilders::FieldLabel(QWidget* parent, const QString& text, int x, int y, int width, int fontSize) {
  auto* label = new QLabel(text, parent);
  if (fontSize == 0) {
    // A caption a little smaller than its control's text, so that it fits above the control as the layout's
    // pixel positions intend; it may run into the gap before the next field.
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    label->setFont(font);
  }
  ApplyFontSize(label, fontSize);
  // Growth(20) is (20 - 12) * 1.5 = 12, which makes the label 29 high; Growth(11) is -1.5 cut to
  // -1, which makes it 16. The extra 6 pixels of width are room for a caption slightly longer than
  // its field.
  label->setGeometry(x, y, width + 6, 17 + Growth(fontSize));
  // A child added to a parent that is already visible stays hidden until it is shown itself.
  label->show();
  return label;
}

QLineEdit* TFieldBuilders::NewEditField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                        const QString& def, int x, int y, int width, bool password, int fontSize) {
  int top = y;
  if (!label.isEmpty()) {
    QLabel* caption = FieldLabel(parent, label, x, y, width, fontSize);
    // Follows the caption's real height: at y 100 and size 20 the label is 29 high, its bottom is
    // 128 and the edit starts at 130. At the standard size the edit starts at 118. Without a
    // caption the control takes y itself.
    top = fontSize == 0 ? y + 18 : caption->geometry().bottom() + 2;
  }
  auto* edit = new QLineEdit(parent);
  ApplyFontSize(edit, fontSize);
  edit->setGeometry(x, top, width, 22 + Growth(fontSize));
  if (password) {
    edit->setEchoMode(QLineEdit::Password);
    QAction* reveal =
        edit->addAction(QApplication::style()->standardIcon(QStyle::SP_DialogHelpButton), QLineEdit::TrailingPosition);
    reveal->setObjectName("passwordeditbutton");
    reveal->setToolTip("Show or hide the text");
    QObject::connect(reveal, &QAction::triggered, edit, [edit] {
      // Switches only how the text is drawn; the text does not change, so nothing is stored.
      edit->setEchoMode(edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
    });
  }
  binder_.Bind(reg, edit, key, def, password);
  edit->show();
  return edit;
}

TEditNumeric* TFieldBuilders::NewNumericField(TAPIRegistry& reg, QWidget* parent, const QString& key,
                                              const QString& label, const QString& def, int x, int y, int width,
                                              bool password, int maxLength) {
  int top = y;
  if (!label.isEmpty()) {
    FieldLabel(parent, label, x, y, width, 0);
    top = y + 18;
  }
  auto* edit = new TEditNumeric(parent);
  edit->setGeometry(x, top, width, 22);
  // Set before binding, so that the stored value and the default are also cut to the limit when
  // they are shown. A limit of 0 or less keeps the line edit's own.
  if (maxLength > 0) edit->setMaxLength(maxLength);
  if (password) edit->setEchoMode(QLineEdit::Password);
  binder_.Bind(reg, edit, key, def, password);
  edit->show();
  return edit;
}

QPlainTextEdit* TFieldBuilders::NewMemoField(TAPIRegistry& reg, QWidget* parent, const QString& key,
                                             const QString& label, const QString& def, int x, int y, int width,
                                             int height, int fontSize) {
  int top = y;
  if (!label.isEmpty()) {
    QLabel* caption = FieldLabel(parent, label, x, y, width, fontSize);
    top = fontSize == 0 ? y + 18 : caption->geometry().bottom() + 2;
  }
  auto* memo = new QPlainTextEdit(parent);
  ApplyFontSize(memo, fontSize);
  // Long lines wrap at the memo's width on screen only; no line breaks are added to the stored
  // text.
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setGeometry(x, top, width, height + Growth(fontSize));
  binder_.Bind(reg, memo, key, def);
  memo->show();
  return memo;
}

QCheckBox* TFieldBuilders::NewCheckField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& caption,
                                         bool def, int x, int y, int width) {
  auto* box = new QCheckBox(caption, parent);
  box->setGeometry(x, y, width, 22);
  binder_.Bind(reg, box, key, def);
  box->show();
  return box;
}

QTimeEdit* TFieldBuilders::NewTimeField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
                                        QTime def, QTime minimum, int x, int y, int width) {
  int top = y;
  if (!label.isEmpty()) {
    FieldLabel(parent, label, x, y, width, 0);
    top = y + 18;
  }
  auto* time = new QTimeEdit(parent);
  // A wheel step changes a time edit, and a bound field stores each change at once, so scrolling
  // over the panel could otherwise alter a setting.
  TakeWheelOnlyWithFocus(time);
  time->setDisplayFormat("HH:mm");
  time->setGeometry(x, top, width, 22);
  // The minimum is enforced by the binder's handler, not by the widget's own range.
  binder_.Bind(reg, time, key, def, minimum);
  time->show();
  return time;
}

QPushButton* TFieldBuilders::NewPathField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& def,
                                          int x, int y, int width, TPathKind kind) {
  auto* button = new QPushButton(parent);
  button->setGeometry(x, y, width, 38);
  // A push button centres its text by default; a path reads better from the left.
  button->setStyleSheet("text-align: left; padding: 2px 6px;");
  binder_.Bind(reg, button, key, def, kind);
  button->show();
  return button;
}

QComboBox* TFieldBuilders::NewComboField(TAPIRegistry& reg, QWidget* parent, const QString& key, const QString& label,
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
  // "a;b;" splits into "a", "b" and an empty text, which is dropped; empty choices leave no items
  // at all. An empty entry in the middle stays.
  if (!items.isEmpty() && items.back().isEmpty()) items.removeLast();
  list->addItems(items);
  // Adding items to an empty combo box selects the first one; this clears that selection and
  // leaves the choice to the binder.
  list->setCurrentIndex(-1);
  binder_.Bind(reg, list, key, def);
  list->show();
  return list;
}

// Height comes before width here, unlike in NewMemoField and NewInfoLabel.
QPushButton* TFieldBuilders::NewButton(QWidget* parent, const QString& text, const QString& tagString, int tag,
                                       std::function<void(QPushButton*)> onClick, int x, int y, int height, int width) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("tagString", tagString);
  button->setProperty("tag", tag);
  button->setGeometry(x, y, width, height);
  if (onClick) {
    // The handler receives the button, so one function can serve several buttons and tell them
    // apart by "tagString" and "tag". With the button as context, the connection ends when the
    // button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, onClick = std::move(onClick)] { onClick(button); });
  }
  button->show();
  return button;
}

QLabel* TFieldBuilders::NewInfoLabel(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, parent);
  // The size is fixed by the caller, so text wraps within the width and starts at the top; the
  // label does not grow with it.
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(x, y, width, height);
  label->show();
  return label;
}

}  // namespace qta

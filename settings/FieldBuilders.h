#pragma once
// TFieldBuilders: the bound fields of the settings panels, each at the layout's pixel place with its caption
// above it; every field goes through one binder, so that it shows its stored value and stores every change.

#include <functional>

#include <QString>
#include <QTime>

#include "settings/FieldBinder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QWidget;

namespace qta {

class TAPIRegistry;
class TDialogRunner;
class TEditNumeric;

class TFieldBuilders {
 public:
  explicit TFieldBuilders(TDialogRunner& dialogs) : binder_(dialogs) {}

  // A field's caption; fontSize 0 is the standard size.
  QLabel* FieldLabel(QWidget* parent, const QString& text, int x, int y, int width, int fontSize);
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

 private:
  TFieldBinder binder_;
};

}  // namespace qta

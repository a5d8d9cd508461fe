#pragma once
// TFieldBinder: binds a control to one settings key, the same three steps for every kind of control: show the
// stored value, attach the handler that stores every change at once, then apply the default (which, shown,
// stores itself). So an existing value is never written again at build time.
//
// Every bound control carries its key as its object name and in its "tagString" property; a password edit
// has "tag" 1 and its value is stored scrambled. A write that fails is shown as a message, never lost silently.

#include <string>

#include <QString>
#include <QTime>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QWidget;

namespace qta {

class TAPIRegistry;
class TDialogRunner;

enum class TPathKind { OD_File, OD_Directory };

class TFieldBinder {
 public:
  // Writes go to the folder of the application identity as it stands at the time of the write.
  explicit TFieldBinder(TDialogRunner& dialogs) : dialogs_(dialogs) {}

  void Bind(TAPIRegistry& reg, QLineEdit* edit, const QString& key, const QString& def, bool password);
  void Bind(TAPIRegistry& reg, QPlainTextEdit* memo, const QString& key, const QString& def);
  void Bind(TAPIRegistry& reg, QCheckBox* box, const QString& key, bool def);
  // Minutes of the day m show as m div 60 : m mod 60; a time below minimum is raised to it before it is stored.
  void Bind(TAPIRegistry& reg, QTimeEdit* time, const QString& key, QTime def, QTime minimum);
  // choices are already in the list; the stored text selects, else the default's text.
  void Bind(TAPIRegistry& reg, QComboBox* list, const QString& key, const QString& def);
  // The button shows the path; a click chooses a new one. An empty stored path takes the default, and a default
  // folder that does not exist is created.
  void Bind(TAPIRegistry& reg, QPushButton* path, const QString& key, const QString& def, TPathKind kind);

 private:
  template <typename Write>
  void Store(QWidget* control, Write&& write);
  void Tag(QWidget* control, const QString& key, int tag = 0);

  TDialogRunner& dialogs_;
};

}  // namespace qta

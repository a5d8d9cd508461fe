/*
 * Loads each control before connecting its change signal, so that showing a stored value writes
 * nothing. The registry passed to Bind serves only during the call; later writes get their own
 * through Store. The handlers end with their control but hold a pointer to the binder, so the
 * binder must stay in place for as long as the controls can change. Text, lists and paths count as
 * unset when they show nothing, check boxes and times when reading throws.
 */
#include "settings/FieldBinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/StoredSecret.h"
#include "settings/DialogRunner.h"
#include "settings/QtText.h"
#include "settings/StoreSetting.h"

namespace qta {

namespace {

// Seconds are dropped: 08:30:45 gives 510.
int Minutes(QTime time) { return time.hour() * 60 + time.minute(); }

}  // namespace

void TFieldBinder::Tag(QWidget* control, const QString& key, int tag) {
  control->setObjectName(key);
  control->setProperty("tagString", key);
  control->setProperty("tag", tag);
}

// Each change opens the folder for its one write, as every other writer of the settings does.
template <typename Write>
void TFieldBinder::Store(QWidget* control, Write&& write) {
  StoreSetting(dialogs_, control, write);
}

void TFieldBinder::Bind(TAPIRegistry& reg, QLineEdit* edit, const QString& key, const QString& def, bool password) {
  Tag(edit, key, password ? 1 : 0);
  const std::string stored = reg.ReadString(Std(key));
  edit->setText(QStr(password && !stored.empty() ? TCrypt::DecodeSecret(stored) : stored));
  QObject::connect(edit, &QLineEdit::textChanged, edit, [this, edit, key, password](const QString& text) {
    Store(edit, [&](TAPIRegistry& r) {
      password ? WriteSecret(r, Std(key), Std(text)) : r.WriteString(Std(key), Std(text));
    });
  });
  // The handler is already attached, so this both shows and stores the default. A field the user
  // has emptied takes the default again the next time it is bound.
  if (edit->text().isEmpty()) edit->setText(def);
}

void TFieldBinder::Bind(TAPIRegistry& reg, QPlainTextEdit* memo, const QString& key, const QString& def) {
  Tag(memo, key);
  memo->setPlainText(QStr(reg.ReadString(Std(key))));
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this, memo, key] {
    // This signal carries no text, so the handler reads the memo when it fires.
    Store(memo, [&](TAPIRegistry& r) { r.WriteString(Std(key), Std(memo->toPlainText())); });
  });
  if (memo->toPlainText().isEmpty()) memo->setPlainText(def);
}

void TFieldBinder::Bind(TAPIRegistry& reg, QCheckBox* box, const QString& key, bool def) {
  Tag(box, key);
  bool missing = false;
  try {
    box->setChecked(reg.ReadBool(Std(key)));
  } catch (const std::exception&) {
    missing = true;
  }
  QObject::connect(box, &QCheckBox::toggled, box, [this, box, key](bool ticked) {
    Store(box, [&](TAPIRegistry& r) { r.WriteBool(Std(key), ticked); });
  });
  if (missing) {
    // Written explicitly: a default equal to the box's initial state would otherwise stay unstored.
    const QSignalBlocker quiet(box);
    // The write below does the storing; unblocked, a default of true would also fire the handler
    // and be written twice.
    box->setChecked(def);
    reg.WriteBool(Std(key), def);
  }
}

void TFieldBinder::Bind(TAPIRegistry& reg, QTimeEdit* time, const QString& key, QTime def, QTime minimum) {
  Tag(time, key);
  bool missing = false;
  try {
    const int stored = reg.ReadInteger(Std(key));
    // 510 shows as 08:30; 1500 wraps past midnight, 25 % 24, and shows as 01:00. The minimum is
    // not applied here, because its handler is not attached yet.
    time->setTime(QTime(stored / 60 % 24, stored % 60));
  } catch (const std::exception&) {
    missing = true;
  }
  auto store = [this, time, key, minimum](QTime shown) {
    // With a minimum of 00:15, an entry of 00:05 gives 5 < 15, so the field is set to 00:15. That
    // re-enters this handler, which now passes the test and stores 15.
    if (Minutes(shown) < Minutes(minimum)) {
      time->setTime(minimum);  // itself a change, which stores the minimum
      return;
    }
    Store(time, [&](TAPIRegistry& r) { r.WriteInteger(Std(key), Minutes(shown)); });
  };
  QObject::connect(time, &QTimeEdit::timeChanged, time, store);
  if (missing) {
    if (time->time() == def) store(def);  // the widget already shows it, so no change would fire
    else time->setTime(def);
  }
}

void TFieldBinder::Bind(TAPIRegistry& reg, QComboBox* list, const QString& key, const QString& def) {
  Tag(list, key);
  // A stored text that is not among the choices gives index -1, no selection, and so falls through
  // to the default below.
  list->setCurrentIndex(list->findText(QStr(reg.ReadString(Std(key))), Qt::MatchExactly));
  QObject::connect(list, &QComboBox::currentIndexChanged, list, [this, list, key](int index) {
    // Losing the selection is not a choice, so the stored text stays.
    if (index < 0) return;
    Store(list, [&](TAPIRegistry& r) { r.WriteString(Std(key), Std(list->itemText(index))); });
  });
  if (list->currentIndex() < 0) list->setCurrentIndex(list->findText(def, Qt::MatchExactly));
}

void TFieldBinder::Bind(TAPIRegistry& reg, QPushButton* path, const QString& key, const QString& def, TPathKind kind) {
  Tag(path, key);
  path->setText(QStr(reg.ReadString(Std(key))));
  QObject::connect(path, &QPushButton::clicked, path, [this, path, key, kind] {
    const QString shown = path->text();
    QString chosen;
    if (kind == TPathKind::OD_File) {
      // "/data/in/list.csv" splits into the folder "/data/in" and the name "list.csv"; without a
      // slash the whole text is the name.
      const qsizetype slash = shown.lastIndexOf('/');
      chosen = dialogs_.ChooseFile(path->window(), slash < 0 ? QString() : shown.left(slash), shown.mid(slash + 1),
                                   "All Files (*)");
    } else {
      chosen = dialogs_.ChooseDirectory(path->window(), "Select Directory", shown);
    }
    if (chosen.isEmpty()) return;
    path->setText(chosen);
    Store(path, [&](TAPIRegistry& r) { r.WriteString(Std(key), Std(chosen)); });
  });
  // Setting a button's text fires no click, so the default is written here directly.
  if (path->text().isEmpty()) {
    path->setText(def);
    reg.WriteString(Std(key), Std(def));
    if (kind == TPathKind::OD_Directory && !def.isEmpty() && !QDir(def).exists()) QDir().mkpath(def);
  }
}

}  // namespace qta

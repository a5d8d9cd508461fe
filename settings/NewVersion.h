#pragma once
// TFNewVersion: offers a newer version, with the upgrade text in the user's language and an optional link that
// "Yes" opens with the desktop's default program.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace qta {

class TDialogRunner;

class TFNewVersion : public QDialog {
  Q_OBJECT

 public:
  explicit TFNewVersion(QWidget* owner);

  // True when the user answered "Yes".
  static bool Execute(TDialogRunner& runner, QWidget* owner, const QString& _new_version, QString _info_upgrade,
                      QString _language);

  // The text the memo shows: lines tagged "[XXX]" for another language dropped, the own tag removed, the two
  // "%s" filled with the new version and the application's title.
  static QString LocalisedText(const QString& infoUpgrade, const QString& language, const QString& newVersion,
                               const QString& appTitle);
  // The URL of the first "[https://...]" of the text; empty when there is none.
  static QString LinkOf(const QString& text);

  QPlainTextEdit* M_NewVersion;
  QPushButton* Btn_Yes;
  QPushButton* Btn_Cancel;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace qta

/*
 * Asks the user whether to take a newer version and, on "Yes", opens the link that the upgrade
 * text carries. Execute is the way in: it fills in the defaults, decodes the text, takes the link
 * out of it with LinkOf, and shows what LocalisedText makes of it in the dialog that the runner
 * runs. LinkOf reads the decoded text before the language lines are filtered, while the memo shows
 * the filtered one.
 */
#include "settings/NewVersion.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "settings/DialogRunner.h"
#include "settings/WindowPlacement.h"
#include "settings/apiNetEncoding.h"

namespace qta {

// With CustomizeWindowHint only the hints named here apply, so the title bar has no close button;
// Esc still rejects the dialog and counts as "Cancel".
TFNewVersion::TFNewVersion(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FNewVersion");
  setWindowTitle("New Version");
  setFixedSize(520, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  M_NewVersion = new QPlainTextEdit(this);
  M_NewVersion->setObjectName("M_NewVersion");
  M_NewVersion->setReadOnly(true);
  M_NewVersion->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  layout->addWidget(M_NewVersion);
  auto* buttons = new QHBoxLayout;
  Btn_Yes = new QPushButton("Yes", this);
  Btn_Yes->setObjectName("Btn_Yes");
  Btn_Yes->setDefault(true);
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  buttons->addStretch();
  buttons->addWidget(Btn_Yes);
  buttons->addWidget(Btn_Cancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(Btn_Yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  CentreOn(*this, owner);
}

QString TFNewVersion::LocalisedText(const QString& infoUpgrade, const QString& language, const QString& newVersion,
                                    const QString& appTitle) {
  // "\r\n" stands first in the pattern, since otherwise one Windows line end would split twice and
  // leave an empty line.
  QStringList lines = infoUpgrade.split(QRegularExpression("\r\n|\n|\r"));
  for (qsizetype i = 0; i < lines.size();) {
    const QString& line = lines[i];
    // With language "ENG", "[ENG]Hello" becomes "Hello" and "[ESP]Hola" goes; a line that begins
    // with "[https:" has no ']' at index 4 and stays.
    if (line.size() >= 5 && line[0] == '[' && line[4] == ']') {
      if (line.mid(1, 3) != language) {
        // i stays put after a removal, because the next line has moved into its place.
        lines.removeAt(i);
        continue;
      }
      lines[i] = line.mid(5);
    }
    ++i;
  }
  QString text = lines.join("\r\n");
  // The two placeholders in order; a third "%s" is left as it stands.
  for (const QString& value : {newVersion, appTitle}) {
    const qsizetype at = text.indexOf("%s");
    if (at < 0) break;
    text.replace(at, 2, value);
  }
  return text;
}

QString TFNewVersion::LinkOf(const QString& text) {
  const qsizetype open = text.indexOf("[https://");
  if (open < 0) return {};
  const qsizetype start = open + 1;
  const qsizetype close = text.indexOf(']', start);
  // A link whose ']' is missing runs to the end of the text.
  return close < 0 ? text.mid(start) : text.mid(start, close - start);
}

bool TFNewVersion::Execute(TDialogRunner& runner, QWidget* owner, const QString& _new_version, QString _info_upgrade,
                           QString _language) {
  if (_language.isEmpty()) _language = "ENG";
  if (_info_upgrade.isEmpty())
    _info_upgrade = "Version %s is available for \"%s\".\r\nDo you want to upgrade your license?";
  try {
    _info_upgrade = TAPINetEncoding::URLDecode(_info_upgrade);
  } catch (const std::exception&) {
    // An undecodable text is shown as it came.
  }
  TFNewVersion dialog(owner);
  const QString title = QString::fromStdString(App().AppTitle);
  dialog.setWindowTitle(title + " (" + QString::fromStdString(App().AppVersion) + ") -> New Version: " + _new_version);
  const QString link = LinkOf(_info_upgrade);
  dialog.M_NewVersion->setPlainText(LocalisedText(_info_upgrade, _language, _new_version, title));
  QCoreApplication::processEvents();
  if (runner.Run(dialog) != QDialog::Accepted) return false;
  // Without a link "Yes" opens nothing, but the answer is still true.
  if (!link.isEmpty()) QDesktopServices::openUrl(QUrl(link));
  return true;
}

void TFNewVersion::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  M_NewVersion->setFocus();
  M_NewVersion->moveCursor(QTextCursor::End);
}

}  // namespace qta

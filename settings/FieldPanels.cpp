/*
 * Builds settings panels and fills them with input fields tied to settings keys. Apart from
 * API_Panel, the builders follow one path: WithSettingsFolder supplies the registry, panels_ makes
 * a panel of a fixed or computed height, fields_ places the inputs on it at pixel positions, and
 * the finished panel is appended to the list. The panel's object name is "LBI_" plus the key or
 * set name, so two panels sharing that name could not be told apart by it.
 */
#include "settings/FieldPanels.h"

#include <QFrame>
#include <QLabel>
#include <QTime>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/FieldBuilders.h"
#include "settings/PanelList.h"
#include "settings/QtText.h"
#include "settings/SettingsFolder.h"

namespace qta {

// No settings folder is opened, since no field is bound here. The panel is already in the list
// when the caller receives it, so the caller adds children to it but does not append it again.
QFrame* TFieldPanels::API_Panel(const QString& heading, int height) {
  QFrame* panel = panels_.NewPanel(heading, height);
  panels_.Append(panel);
  return panel;
}

void TFieldPanels::API_Field(const QString& key, const QString& heading, const QString& def, bool password) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 55);
    panel->setObjectName("LBI_" + key);
    fields_.NewEditField(reg, panel, key, "", def, 16, 22, 289, password, 0);
    panels_.Append(panel);
  });
}

void TFieldPanels::API_FieldNumeric(const QString& key, const QString& heading, const QString& def, int maxLength) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 55);
    panel->setObjectName("LBI_" + key);
    fields_.NewNumericField(reg, panel, key, "", def, 16, 22, 289, false, maxLength);
    panels_.Append(panel);
  });
}

void TFieldPanels::API_FieldBool(const QString& key, const QString& heading, const QString& caption, bool def) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 55);
    panel->setObjectName("LBI_" + key);
    fields_.NewCheckField(reg, panel, key, caption, def, 16, 22, 289);
    panels_.Append(panel);
  });
}

void TFieldPanels::API_OpenDialogField(const QString& key, const QString& heading, const QString& def, TPathKind kind) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 72);
    panel->setObjectName("LBI_" + key);
    fields_.NewPathField(reg, panel, key, def, 16, 22, 444, kind);
    panels_.Append(panel);
  });
}

void TFieldPanels::API_FieldCombobox(const QString& key, const QString& heading, const QString& def,
                                     const QString& choices) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 54);
    panel->setObjectName("LBI_" + key);
    fields_.NewComboField(reg, panel, key, "", choices, def, 16, 22, 150);
    panels_.Append(panel);
  });
}

// QTime is valid only for hours 0 to 23 and minutes 0 to 59, so a repetition has to stay under 24
// hours. A caller that holds minutes splits them first: 90 becomes 1 and 30. enableKey and
// enableDefault are used only when withEnable is true.
void TFieldPanels::TimerPeriodically_Afegir(const QString& name, const QString& heading, int repeatHours,
                                            int repeatMinutes, bool withEnable, const QString& enableKey,
                                            bool enableDefault, int startHour, int startMinute) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 76);
    panel->setObjectName("LBI_" + name);
    fields_.NewTimeField(reg, panel, QStr(keys::TaskStartTime(Std(name))), "Start Time (hh:mm)",
                         QTime(startHour, startMinute), QTime(0, 0), 16, 22, 105);
    fields_.NewTimeField(reg, panel, QStr(keys::TaskRepetitions(Std(name))), "Repeat each",
                         QTime(repeatHours, repeatMinutes), QTime(0, 1), 128, 22, 105);
    if (withEnable) fields_.NewCheckField(reg, panel, enableKey, "Enable", enableDefault, 250, 40, 105);
    // Written on each build of the panel, not just when it is missing, so the stored description
    // follows the heading.
    reg.WriteString(keys::TaskDescription(Std(name)), Std(heading));
    panels_.Append(panel);
  });
}

void TFieldPanels::TimerRepeatedly_Afegir(const QString& name, const QString& heading, int hours, int minutes) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    QFrame* panel = panels_.NewPanel(heading, 76);
    panel->setObjectName("LBI_" + name);
    // Both keys are put together from name here, not taken from the key catalogue, so changing a
    // suffix would lose touch with values already stored.
    fields_.NewTimeField(reg, panel, name + "-timer-repeatedly-frequency", "Frequency (hh:mm)", QTime(hours, minutes),
                         QTime(0, 1), 16, 22, 105);
    reg.WriteString((name + "-timer-repeatedly-descripcio").toStdString(), heading.toStdString());
    panels_.Append(panel);
  });
}

void TFieldPanels::API_BasicAuthenticator(const QString& nom, const QString& heading, const QString& tipus,
                                          int doc_height, const QString& doc_text, const QString& _url_key,
                                          const QString& _url_desc, const QString& _username_key,
                                          const QString& _username_desc, const QString& _password_key,
                                          const QString& _password_desc) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    // The type list, when there is one, takes a first row of 43 pixels and pushes the rest down:
    // the URL moves from 22 to 65, the user name and password from 66 to 109, and the panel grows
    // from 116 to 159 before doc_height is added.
    const int shift = tipus.isEmpty() ? 0 : 43;
    QFrame* panel = panels_.NewPanel(heading, 116 + shift + (doc_height > 0 ? doc_height : 0));
    panel->setObjectName("LBI_" + nom);
    if (!tipus.isEmpty()) fields_.NewComboField(reg, panel, nom + "-api-type", "Type", tipus, "", 16, 22, 150);
    // The key suffixes are joined to nom as they come, so they must bring their own separator.
    fields_.NewEditField(reg, panel, nom + _url_key, _url_desc, "https://", 16, 22 + shift, 289, false, 0);
    fields_.NewEditField(reg, panel, nom + _username_key, _username_desc, "", 16, 66 + shift, 105, false, 0);
    fields_.NewEditField(reg, panel, nom + _password_key, _password_desc, "", 128, 66 + shift, 177, true, 0);
    if (doc_height > 0) {
      // The label's bottom edge stays 7 pixels above the panel's. With doc_height 40 and no type,
      // a panel 156 high gets a label 34 high that starts at 115 and ends at 149. doc_height has
      // to exceed 6 to leave the label any height.
      QLabel* doc =
          fields_.NewInfoLabel(panel, doc_text, 16, panel->height() - 7 - (doc_height - 6), 500, doc_height - 6);
      doc->setObjectName("L_doc_" + nom);
    }
    panels_.Append(panel);
  });
}

void TFieldPanels::API_OAuth2(const QString& nom, const QString& heading, const QString& url,
                              const QString& grantType) {
  WithSettingsFolder([&](TAPIRegistry& reg) {
    // Three rows, 43 pixels apart. URL and grant type share the first, whose right edge, 315 +
    // 149, meets that of the rows below, 16 + 448, at 464.
    QFrame* panel = panels_.NewPanel(heading, 159);
    panel->setObjectName("LBI_" + nom);
    fields_.NewEditField(reg, panel, nom + "-api-url", "URL", url, 16, 22, 289, false, 0);
    fields_.NewEditField(reg, panel, nom + "-api-oauth2-grant-type", "Grant Type", grantType, 315, 22, 149, false, 0);
    fields_.NewEditField(reg, panel, nom + "-api-oauth2-client-id", "Client Id.", "", 16, 65, 448, false, 0);
    fields_.NewEditField(reg, panel, nom + "-api-oauth2-client-secret", "Client Secret", "", 16, 108, 448, true, 0);
    panels_.Append(panel);
  });
}

}  // namespace qta

#pragma once
// TFieldPanels: the settings panels of one set of fields (a single field, the two timer panels, the
// single-account web-service panels), each added at the end of the frame's panel list.

#include <QString>

#include "settings/FieldBinder.h"

class QFrame;

namespace qta {

class TFieldBuilders;
class TPanelList;

class TFieldPanels {
 public:
  TFieldPanels(TPanelList& panels, TFieldBuilders& fields) : panels_(panels), fields_(fields) {}

  // An empty panel for fields a form places itself.
  QFrame* API_Panel(const QString& heading, int height);
  void API_Field(const QString& key, const QString& heading, const QString& def, bool password);
  void API_FieldNumeric(const QString& key, const QString& heading, const QString& def, int maxLength);
  void API_FieldBool(const QString& key, const QString& heading, const QString& caption, bool def);
  void API_OpenDialogField(const QString& key, const QString& heading, const QString& def, TPathKind kind);
  void API_FieldCombobox(const QString& key, const QString& heading, const QString& def, const QString& choices);
  // A task's start time and repetition, stored as minutes under the catalogue's names for task name.
  void TimerPeriodically_Afegir(const QString& name, const QString& heading, int repeatHours, int repeatMinutes,
                                bool withEnable, const QString& enableKey, bool enableDefault, int startHour,
                                int startMinute);
  void TimerRepeatedly_Afegir(const QString& name, const QString& heading, int hours, int minutes);
  void API_BasicAuthenticator(const QString& nom, const QString& heading, const QString& tipus, int doc_height,
                              const QString& doc_text, const QString& _url_key, const QString& _url_desc,
                              const QString& _username_key, const QString& _username_desc, const QString& _password_key,
                              const QString& _password_desc);
  void API_OAuth2(const QString& nom, const QString& heading, const QString& url, const QString& grantType);

 private:
  TPanelList& panels_;
  TFieldBuilders& fields_;
};

}  // namespace qta

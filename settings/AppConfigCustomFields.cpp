// The BioStar 2 custom-field lists of a Factorial account page: a row of mapping lists, one per custom user
// field of the BioStar 2 server, between an add and a delete button. The server is asked on the worker thread,
// through a session opened from the stored connection keys when the client has none yet.
#include <optional>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/ComboBoxInternalLink.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"
#include "settings/WindowToGetString.h"

namespace qta {

namespace {

constexpr char StandardChoices[] = "<none>#;Factorial Id.#id;Company Identifier#company_identifier;";
// The lists and buttons are 129 wide, which leaves a gap of 11 between neighbours.
constexpr int Step = 140;  // from one list of the row to the next

// Both the list's object name and the stem of its stored keys. For nom "acc", k 2 and n 1 it is
// "acc_field_2_1", with the field's name under "acc_field_2_1_qta_custom_field_name".
QString FieldKey(const QString& nom, int k, int n) {
  return nom + "_field_" + QString::number(k) + "_" + QString::number(n);
}

// The row is a chain: the add button points to the delete button, that one to the last list, and
// each list through anterior to what stands before it, down to the add button. The property holds
// a plain pointer that isn't cleared when its object dies, so it has to be moved on before a list
// is deleted.
QObject* TagObject(const QObject* button) { return button->property("tagObject").value<QObject*>(); }
void SetTagObject(QObject* button, QObject* target) { button->setProperty("tagObject", QVariant::fromValue(target)); }

// The page's controls have absolute places and the row grows with every field: the page asks for their width,
// so that the configuration's scroll area scrolls to them instead of cutting them off at the window's edge.
void KeepReachable(QWidget* page) { page->setMinimumWidth(page->childrenRect().right() + 1 + 16); }

// The stored login of the BioStar 2 server, read on the window's thread for the worker.
struct TBioStarLogin {
  // The password is kept here already decoded, as Login takes it.
  std::string url, urlTa, user, password;

  // Can throw, so the callers keep it within a try block and don't start the worker without a
  // login.
  static TBioStarLogin Read() {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    TBioStarLogin login{reg.ReadString(keys::QtaApiUrl), reg.ReadString(keys::QtaApiTaUrl),
                        reg.ReadString(keys::QtaUserId), reg.ReadString(keys::QtaPassword)};
    if (!login.password.empty()) login.password = TCrypt::DecodeSecret(login.password);
    return login;
  }
  // On the worker thread: the calls through the client's session, or through a new one when there is none or
  // the one kept is refused (the server forgets sessions when it restarts).
  template <typename Calls>
  void Run(TDM_QTAAPI& api, Calls&& calls) const {
    // The calls are run again from their start after a failure in the kept session, whatever its
    // cause. They must therefore bear repeating: those given here overwrite their results instead
    // of adding to them.
    if (!api.bs_session_id().empty()) {
      try {
        calls();
        return;
      } catch (const std::exception&) {
      }
    }
    // Checked only once a new session is needed; a session that still works does without the
    // stored URL.
    if (url.empty()) throw std::runtime_error("Biostar 2: no server stored (" + std::string(keys::QtaApiUrl) + ")");
    TResponse response;
    api.Login(response, url, user, password, urlTa);
    // A failure in the new session isn't caught any more and ends the job with its error.
    calls();
  }
};

}  // namespace

// A push button doesn't wrap its own text, so the caption and the arrow are labels laid out inside
// it. They let the mouse through, so that the click reaches the button.
QPushButton* TFAppConfig::NewArrowButton(QWidget* page, const QString& name, const QString& text, bool arrowRight,
                                         int x, int y) {
  auto* button = new QPushButton(page);
  button->setObjectName(name);
  button->setGeometry(x, y, 129, 36);
  auto* row = new QHBoxLayout(button);
  // The margin of 4 is on the caption's side; the arrow sits right at the edge.
  row->setContentsMargins(arrowRight ? 4 : 0, 0, arrowRight ? 0 : 4, 0);
  row->setSpacing(0);
  auto* caption = new QLabel(text, button);
  caption->setWordWrap(true);
  caption->setAlignment((arrowRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* glyph = new QLabel(button);
  glyph->setObjectName(arrowRight ? "arrowrighttoolbutton" : "arrowlefttoolbutton");
  glyph->setFixedWidth(15);
  glyph->setPixmap(style()->standardIcon(arrowRight ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft).pixmap(15, 15));
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (arrowRight) {
    row->addWidget(caption, 1);
    row->addWidget(glyph);
  } else {
    row->addWidget(glyph);
    row->addWidget(caption, 1);
  }
  // A child added to a page that is already visible stays hidden until it is shown.
  button->show();
  return button;
}

// Rebuilds the row from the store. The fields are numbered from 1 without gaps, since the loop
// ends at the first number with no name. With two fields the add button is at 16, the lists are at
// 156 and 296, and the delete button is at 436.
void TFAppConfig::API_Multi_OAuth2_CustomFieldRow(TAPIRegistry& reg, QWidget* page, const QString& nom, int n) {
  QPushButton* add =
      NewArrowButton(page, nom + "_cuf_add_" + QString::number(n), "Add Biostar Custom User Field", true, 16, 144);
  QWidget* last = add;
  int k = 1;
  for (; !reg.ReadString(Std(FieldKey(nom, k, n) + "_qta_custom_field_name")).empty(); ++k)
    last = API_MultiOAuth2_FactorialField_to_BiostarCustomUserField_Show(reg, page, nom, last, last->x(), n, k);
  const int count = k - 1;
  QPushButton* del = NewArrowButton(page, nom + "_cuf_del_" + QString::number(n), "Delete Biostar Custom User Field",
                                    false, 16 + Step * (count + 1), 144);
  // The number of lists in the row, which is also the number of the last one. Add and Del keep it
  // up to date.
  del->setProperty("tag", count);
  // In a row without fields this is the add button itself, which Del recognises as not being a
  // list.
  SetTagObject(del, last);
  SetTagObject(add, del);
  connect(add, &QPushButton::clicked, this,
          [this, add, nom, n] { API_Multi_OAuth2_FactorialField_to_BiostarCustomUserField_Add(add, nom, n); });
  connect(del, &QPushButton::clicked, this,
          [this, del, nom, n] { API_Multi_OAuth2_FactorialField_to_BiostarCustomUserField_Del(del, nom, n); });
  KeepReachable(page);
}

// Adds the list for a name that is already stored, one step to the right of the previous control.
// Mind the order of the numbers: n comes before k here, but k before n in FieldKey.
TComboBoxInternalLink* TFAppConfig::API_MultiOAuth2_FactorialField_to_BiostarCustomUserField_Show(
    TAPIRegistry& reg, QWidget* page, const QString& nom, QWidget* previous, int previousX, int n, int k) {
  const QString field = FieldKey(nom, k, n);
  const QString name = QStr(reg.ReadString(Std(field + "_qta_custom_field_name")));
  TComboBoxInternalLink* list = NewLinkCombo(page, field, "to \"" + name + "\"", previousX + Step, 158, 129, 11, name);
  list->etiqueta->setWordWrap(false);
  // Lets Del step back to the control before this one.
  list->anterior = previous;
  return list;
}

// Asks the server for its field names, lets the user choose one, and appends a list for it.
// Nothing is stored or moved until a name has been chosen.
void TFAppConfig::API_Multi_OAuth2_FactorialField_to_BiostarCustomUserField_Add(QPushButton* add, const QString& nom,
                                                                                int n) {
  TBioStarLogin login;
  try {
    login = TBioStarLogin::Read();
  } catch (const std::exception& e) {
    context_.Dialogs.Message(window(), QStr(e.what()), TDialogRunner::TMessageKind::Warning);
    return;
  }
  auto names = std::make_shared<std::string>();
  // The page can be gone by the time the server answers; the pointer is null then and the answer
  // is dropped.
  QPointer<QPushButton> guard(add);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  context_.Peers.Run(
      this,
      [login, names](TPeerClients& peers) {
        TDM_QTAAPI& api = peers.BioStar;
        login.Run(api, [&] { *names = api.getCustomUserFields_name_csv(); });
      },
      [this, guard, names, nom, n](const std::string& error) {
        // Override cursors are stacked, so each one set needs its own restore. It comes first
        // here, ahead of every return and before a dialog opens.
        QApplication::restoreOverrideCursor();
        if (!error.empty()) {
          context_.Dialogs.Message(window(), QStr(error), TDialogRunner::TMessageKind::Warning);
          return;
        }
        QString chosen;
        if (!guard || !TFGetString::ExecuteComboBox(context_.Dialogs, window(), "New Biostar Custom User Field", chosen,
                                                    QStr(*names)))
          return;
        auto* del = qobject_cast<QPushButton*>(TagObject(guard));
        auto* last = qobject_cast<QWidget*>(del ? TagObject(del) : nullptr);
        if (!last) return;
        const int k = del->property("tag").toInt() + 1;
        try {
          TAPIRegistry reg(App().AppSettingsFolder, true);
          // The name must be stored before the list is made, because the list reads it back for
          // its caption.
          reg.WriteString(Std(FieldKey(nom, k, n) + "_qta_custom_field_name"), Std(chosen));
          TComboBoxInternalLink* list = API_MultiOAuth2_FactorialField_to_BiostarCustomUserField_Show(
              reg, guard->parentWidget(), nom, last, last->x(), n, k);
          FillLinkCombo(reg, list->objectName(), StandardChoices + CustomChoices(reg, nom, n), "<none>", "", "", "");
          reg.CloseKey();
          SetTagObject(del, list);
        } catch (const std::exception& e) {
          context_.Dialogs.Message(window(), QStr(e.what()), TDialogRunner::TMessageKind::Warning);
          return;
        }
        // Reached only when the store and the list both succeeded, so after a failure the count is
        // still the old one. For a third field the new list takes the delete button's place at
        // 436, and the button moves on to 576.
        del->setProperty("tag", k);
        del->move(del->x() + Step, del->y());
        KeepReachable(del->parentWidget());
        // Looks up the identifier of the new field only; the others keep theirs.
        ResolveCustomFields(nom, n, {k}, false);
      });
}

// Removes the last list of the row and no other, which keeps the numbering free of gaps, as the
// rebuilding of the row needs.
void TFAppConfig::API_Multi_OAuth2_FactorialField_to_BiostarCustomUserField_Del(QPushButton* del, const QString& nom,
                                                                                int n) {
  // In an empty row the tag object is the add button, so the cast gives null and the click does
  // nothing.
  auto* list = qobject_cast<TComboBoxInternalLink*>(TagObject(del));
  if (!list) return;
  const int k = del->property("tag").toInt();
  const QString field = FieldKey(nom, k, n);
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    // The stored values go first: if that fails, the row stays on screen as it was.
    reg.DeleteValue(Std(field + "_qta_custom_field_name"));
    reg.DeleteValue(Std(field));
    reg.CloseKey();
  } catch (const std::exception& e) {
    context_.Dialogs.Message(window(), QStr(e.what()), TDialogRunner::TMessageKind::Warning);
    return;
  }
  // The link and the entry in linkCombos_ both have to be settled while the list still exists, as
  // its anterior and its object name are read for them.
  SetTagObject(del, list->anterior.data());
  linkCombos_.erase(list->objectName());
  delete list;
  del->setProperty("tag", k - 1);
  del->move(del->x() - Step, del->y());
  KeepReachable(del->parentWidget());
}

QString TFAppConfig::CustomChoices(TAPIRegistry& reg, const QString& nom, int n) {
  return QStr(reg.ReadString(Std(nom + "-custom-fields-" + QString::number(n))));
}

// Finds the server's identifiers for the given field numbers in three steps: the names are read on
// the window's thread, the server is asked on the worker, and the completion stores the answers.
void TFAppConfig::ResolveCustomFields(const QString& nom, int n, const std::vector<int>& fields, bool atBuild) {
  struct TField {
    int k;
    std::string name;
    std::optional<std::string> id;  // set once the server answered: empty when it has no field of that name
  };
  // Shared by the worker, which fills in the identifiers, and the completion, which reads them
  // after it.
  auto found = std::make_shared<std::vector<TField>>();
  TBioStarLogin login;
  try {
    TAPIRegistry reg(App().AppSettingsFolder, false);
    for (int k : fields) found->push_back({k, reg.ReadString(Std(FieldKey(nom, k, n) + "_qta_custom_field_name")), {}});
    reg.CloseKey();
    login = TBioStarLogin::Read();
  } catch (const std::exception&) {
    return;  // nothing to look up
  }
  context_.Peers.Run(
      this,
      [login, found](TPeerClients& peers) {
        TDM_QTAAPI& api = peers.BioStar;
        login.Run(api, [&] {
          for (TField& field : *found) {
            std::string id;
            // A field the server doesn't know gets an empty text, which differs from no value at
            // all: that one means the question was never answered.
            field.id = api.assignedCustomUserField(field.name, id) ? id : std::string();
          }
        });
      },
      // A server that cannot be asked leaves the stored identifiers as they are, without a word.
      [this, found, nom, n, atBuild](const std::string&) {
        QString errors;
        try {
          TAPIRegistry reg(App().AppSettingsFolder, true);
          for (const TField& field : *found) {
            // The fields are asked in order, so from the first one without an answer on there is
            // nothing more to store. Answers obtained before a failure are still kept.
            if (!field.id) break;
            // An unknown field overwrites its earlier identifier with an empty one and is reported
            // as well.
            reg.WriteString(Std(FieldKey(nom, field.k, n) + "_qta_custom_field_id"), *field.id);
            if (field.id->empty()) errors += QStr("\"Field \"" + field.name + "\" doesn't exist") + "\r\n";
          }
          reg.CloseKey();
        } catch (const std::exception& e) {
          errors += QStr(e.what()) + "\r\n";
        }
        if (errors.isEmpty()) return;
        if (atBuild) {
          context_.Dialogs.Message(window(), "Biostar 2 \"Custom User Fields\" ERRORS\r\n\r\n" + errors,
                                   TDialogRunner::TMessageKind::Warning);
        } else {
          // Takes off the closing line break, "\r\n".
          errors.chop(2);
          context_.Dialogs.Message(window(), "Biostar 2 \"Custom User Fields\" ERROR\r\n" + errors,
                                   TDialogRunner::TMessageKind::Warning);
        }
      });
}

}  // namespace qta

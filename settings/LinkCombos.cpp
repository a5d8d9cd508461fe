// The older single-choice keys of the mapping lists are carried over once.
#include "settings/LinkCombos.h"

#include <QLabel>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/ComboBoxInternalLink.h"
#include "settings/FieldBuilders.h"
#include "settings/QtText.h"
#include "settings/StoreSetting.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

// Whether name is a key of the same catalogue entry as example.
bool SameEntry(const QString& name, const std::string& example) {
  const keys::KeyInfo* entry = keys::Find(Std(name));
  // Entries are compared by address, so names that differ but lead to one entry match. The null
  // test keeps two unknown names from counting as the same entry.
  return entry != nullptr && entry == keys::Find(example);
}

// The value an older version kept elsewhere for this list, deleting it there; empty when there is none.
std::string OlderValue(TAPIRegistry& reg, const QString& name) {
  if (SameEntry(name, keys::FactorialIdToBiostar(1))) {
    std::string value = reg.ReadString(keys::OldBiostarId);
    if (reg.ValueExists(keys::OldBiostarId)) reg.DeleteValue(keys::OldBiostarId);
    return value;
  }
  // One old setting served two lists, so its value decides which of them may take it. The other
  // leaves it in place: "CSN Card" is still there for the card list after the title list was
  // filled.
  const std::string older = reg.ReadString(keys::OldCompanyIdentifierToBiostar);
  const bool title = SameEntry(name, keys::FactorialFieldTitle(1)) && older == "Field \"Title\"";
  const bool card = !title && SameEntry(name, keys::FactorialCsnCard(1)) && older == "CSN Card";
  if (!title && !card) return {};
  reg.DeleteValue(keys::OldCompanyIdentifierToBiostar);
  return std::string(title ? keys::HanvonIdEmployeeId : keys::HanvonIdCompanyIdentifier);
}

}  // namespace

TComboBoxInternalLink* TLinkCombos::New(QWidget* page, const QString& name, const QString& label, int x, int y,
                                        int width, int fontSize, const QString& hint) {
  QLabel* caption = fields_.FieldLabel(page, label, x, y - 18, width, fontSize);
  caption->setWordWrap(true);
  caption->setToolTip(hint);
  auto* list = new TComboBoxInternalLink(page);
  TakeWheelOnlyWithFocus(list);
  list->setObjectName(name);
  list->setProperty("tagString", name);
  list->setGeometry(x, y, width, 22);
  list->etiqueta = caption;
  list->show();
  lists_[name] = list;
  return list;
}

TComboBoxInternalLink* TLinkCombos::Found(const QString& name) const {
  const auto at = lists_.find(name);
  // A QPointer turns null once its widget is deleted, so a list that is gone counts as not found.
  return at == lists_.end() ? nullptr : at->second.data();
}

void TLinkCombos::Fill(TAPIRegistry& reg, const QString& name, const QString& choices, const QString& def,
                       const QString& linkedName, const QString& si_origen_diferent_de, const QString& llavors_desti) {
  TComboBoxInternalLink* list = Found(name);
  if (!list) return;
  if (!linkedName.isEmpty()) {
    TComboBoxInternalLink* linked = Found(linkedName);
    // The linked list must have been made by New before this call, otherwise this list is left
    // unfilled.
    if (!linked) return;
    list->linked = linked;
    list->si_origen_diferent_de = si_origen_diferent_de;
    list->llavors_desti = llavors_desti;
  }
  std::string stored = reg.ReadString(Std(name));
  if (stored.empty()) stored = OlderValue(reg, name);

  int preselect = -1;
  {
    // Clearing and adding items change the current index; without the blocker, a handler left by
    // an earlier Fill would store those passing values.
    const QSignalBlocker quiet(list);
    list->clear();
    QString rest = choices;
    // For "A#1;B#2" the first pass adds A with value 1 and leaves "B#2"; the second finds no ";"
    // and takes all that remains as the value. A remainder without "#" ends the loop.
    for (qsizetype hash; (hash = rest.indexOf('#')) >= 0;) {
      const qsizetype end = rest.indexOf(';', hash);
      const QString value = rest.mid(hash + 1, end < 0 ? -1 : end - hash - 1);
      list->addItem(rest.left(hash), value);
      if (Std(value) == stored) preselect = list->count() - 1;
      rest = end < 0 ? QString() : rest.mid(end + 1);
    }
    if (preselect < 0 && !def.isEmpty()) preselect = list->findText(def);
    // Back to no selection, so that selecting preselect below is a real change and runs the
    // handler, even for index 0.
    list->setCurrentIndex(-1);
  }
  disconnect(list, &QComboBox::currentIndexChanged, this, nullptr);
  connect(list, &QComboBox::currentIndexChanged, this, [this, list] {
    StoreSetting(dialogs_, list,
                 [list](TAPIRegistry& r) { r.WriteString(Std(list->objectName()), Std(list->Value())); });
    list->ApplyLink();
  });
  // Done after connecting, so the handler stores a default or carried-over value under this list's
  // own key and applies the link. With -1 nothing changes and nothing is stored.
  list->setCurrentIndex(preselect);
}

}  // namespace qta

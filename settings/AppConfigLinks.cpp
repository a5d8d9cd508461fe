// The mapping lists of a Factorial account page: which Factorial field goes into which field of a BioStar 2
// user, with the older single-choice keys carried over once.
#include <QLabel>
#include <QPushButton>

#include "common/APIRegistry.h"
#include "settings/AppConfig.h"
#include "settings/ComboBoxInternalLink.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"
#include "settings/StoreSetting.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

// Keeps one combo box per mapping in linkCombos_, keyed by its settings name, and saves the chosen
// value under that same name. NewLinkCombo creates an empty list on a page and registers it;
// FillLinkCombo later finds it by name, so creation has to come first. Choices arrive as one
// string of "caption#value;" entries, and selecting an entry both stores its value and applies the
// list's link. The last method fills an account's four fixed lists and then its numbered custom
// fields.
constexpr char StandardChoices[] = "<none>#;Factorial Id.#id;Company Identifier#company_identifier;";
constexpr char IdChoices[] = "Factorial Id.#id;Company Identifier#company_identifier;";
constexpr char OlderIdentifierKey[] = "CB_enable_factorial_company_identifier_to_biostar";

// The value an older version kept elsewhere for this list, deleting it there; empty when there is none.
std::string OlderValue(TAPIRegistry& reg, const QString& name) {
  // The key is deleted once read, so only the first ID list that asks gets the value;
  // FillLinkCombo's final selection stores it under the new name.
  if (name.contains("factorial_id_to_biostar_")) {
    std::string value = reg.ReadString("biostar-id");
    if (reg.ValueExists("biostar-id")) reg.DeleteValue("biostar-id");
    return value;
  }
  // One older key served two lists. It is deleted only when the asking list matches its text, so a
  // card list that finds another choice leaves it for the title list. "CSN Card" gives the card
  // list "company_identifier".
  const std::string older = reg.ReadString(OlderIdentifierKey);
  const bool title = name.contains("factorial_field_title_") && older == "Field \"Title\"";
  const bool card = !title && name.contains("factorial_csn_card_") && older == "CSN Card";
  if (!title && !card) return {};
  reg.DeleteValue(OlderIdentifierKey);
  return title ? "id" : "company_identifier";
}

}  // namespace

TComboBoxInternalLink* TFAppConfig::NewLinkCombo(QWidget* page, const QString& name, const QString& label, int x, int y,
                                                 int width, int fontSize, const QString& hint) {
  QLabel* caption = FieldLabel(page, label, x, y - 18, width, fontSize);
  caption->setWordWrap(true);
  caption->setToolTip(hint);
  auto* list = new TComboBoxInternalLink(page);
  TakeWheelOnlyWithFocus(list);
  list->setObjectName(name);
  list->setProperty("tagString", name);
  list->setGeometry(x, y, width, 22);
  list->etiqueta = caption;
  list->show();
  // A page removed and added again under the same number replaces the old entry here.
  linkCombos_[name] = list;
  return list;
}

void TFAppConfig::FillLinkCombo(TAPIRegistry& reg, const QString& name, const QString& choices, const QString& def,
                                const QString& linkedName, const QString& si_origen_diferent_de,
                                const QString& llavors_desti) {
  auto found = [this](const QString& wanted) -> TComboBoxInternalLink* {
    const auto at = linkCombos_.find(wanted);
    return at == linkCombos_.end() ? nullptr : at->second.data();
  };
  TComboBoxInternalLink* list = found(name);
  if (!list) return;
  // The three link arguments count only when linkedName is given; if that list does not exist,
  // this one is left unfilled.
  if (!linkedName.isEmpty()) {
    TComboBoxInternalLink* linked = found(linkedName);
    if (!linked) return;
    list->linked = linked;
    list->si_origen_diferent_de = si_origen_diferent_de;
    list->llavors_desti = llavors_desti;
  }
  std::string stored = reg.ReadString(Std(name));
  if (stored.empty()) stored = OlderValue(reg, name);

  int preselect = -1;
  {
    // Clearing and adding items moves the current index, and on a refill the earlier handler would
    // store those passing values.
    const QSignalBlocker quiet(list);
    list->clear();
    QString rest = choices;
    for (qsizetype hash; (hash = rest.indexOf('#')) >= 0;) {
      const qsizetype end = rest.indexOf(';', hash);
      const QString value = rest.mid(hash + 1, end < 0 ? -1 : end - hash - 1);
      list->addItem(rest.left(hash), value);
      if (Std(value) == stored) preselect = list->count() - 1;
      rest = end < 0 ? QString() : rest.mid(end + 1);
    }
    if (preselect < 0 && !def.isEmpty()) preselect = list->findText(def);
    // Starting from -1 makes the last line a real change even for entry 0, so the handler also
    // runs for the initial choice.
    list->setCurrentIndex(-1);
  }
  // Without this a refilled list would store and link twice per change.
  disconnect(list, &QComboBox::currentIndexChanged, this, nullptr);
  connect(list, &QComboBox::currentIndexChanged, this, [this, list] {
    StoreSetting(context_.Dialogs, list,
                 [list](TAPIRegistry& r) { r.WriteString(Std(list->objectName()), Std(list->Value())); });
    list->ApplyLink();
  });
  list->setCurrentIndex(preselect);
}

void TFAppConfig::API_Multi_OAuth2_UpgradeTTabItem_Factorial(TAPIRegistry& reg, const QString& nom, int n) {
  const QString custom = CustomChoices(reg, nom, n);
  const QString account = "_" + QString::number(n);
  FillLinkCombo(reg, nom + "_csn_card" + account, StandardChoices + custom, "<none>", "", "", "");
  FillLinkCombo(reg, nom + "_field_title" + account, StandardChoices + custom, "<none>", "", "", "");
  FillLinkCombo(reg, nom + "_field_dept" + account, StandardChoices + custom, "<none>", "", "", "");
  // Selecting in this list runs ApplyLink with the title list as its partner, so the title list is
  // filled first.
  FillLinkCombo(reg, nom + "_id_to_biostar" + account, IdChoices + custom, "Factorial Id.",
                nom + "_field_title" + account, "Factorial Id.", "Factorial Id.");
  std::vector<int> fields;
  // Custom fields count up from 1 until the first without a stored name; a gap hides those after
  // it.
  for (int k = 1;; ++k) {
    const QString field = nom + "_field_" + QString::number(k) + account;
    if (reg.ReadString(Std(field + "_qta_custom_field_name")).empty()) break;
    FillLinkCombo(reg, field, StandardChoices + custom, "<none>", "", "", "");
    fields.push_back(k);
  }
  if (!fields.empty()) ResolveCustomFields(nom, n, fields, true);
}

}  // namespace qta

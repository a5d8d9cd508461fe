// The tabbed panels of TFAppConfig: one page per member of a numbered set, and the "+" and "-" pages that add a
// member or remove the last one. Every field of page i is bound to a key ending in "-" + i.
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "settings/AppConfig.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

// Builds the settings panels and decides from stored keys how many pages each shows. A
// multi-member builder opens the settings folder, makes a tab control, adds pages until the next
// member's key is empty, and then appends the panel. The tab control carries its key prefix and
// page options as properties, which the "+" and "-" handler uses to add pages later through the
// same page builders. Removing a member empties the key that the next load counts by. The
// single-set panels use keys without a number, and the list methods fill other combo boxes from
// the numbered keys.
QString Numbered(const QString& nom, const char* suffix, int i) { return nom + suffix + QString::number(i); }

// Where the maker's cloud service takes test punches; the placeholders are filled by a punch's sender. The
// deployment's cloud base URL already holds the service's path.
QString TestPunchEndpoint() {
  const std::string base = deployment::Find("cloud", "base_url").value_or("https://");
  return QString::fromStdString(base) +
         "/test/punch?_emplNumLink=[user_id]&_jmgDateTime=[datetime;yyyy-mm-ddThh:nn:ss]";
}

// A terminal's port is a number from 1 to 65535; anything else is refused where it is typed (QIntValidator
// alone lets a five-digit number above the top be typed as "intermediate").
class TPortValidator : public QIntValidator {
 public:
  explicit TPortValidator(QObject* parent) : QIntValidator(1, 65535, parent) {}
  State validate(QString& input, int& pos) const override {
    // The base class judges first, and only its "intermediate" answer is tightened: 70000 becomes
    // Invalid. Empty text is not a number, so the base answer stands and the field can be cleared
    // while typing.
    const State state = QIntValidator::validate(input, pos);
    bool number = false;
    const int value = input.toInt(&number);
    return state == Intermediate && number && value > top() ? Invalid : state;
  }
};

void AcceptPortsOnly(QLineEdit* port) {
  // The field is the validator's parent and deletes it along with itself.
  port->setValidator(new TPortValidator(port));
  port->setToolTip("TCP port of the terminal (1 to 65535)");
}

}  // namespace

// Callers reach the new panel as lbiSettings_.back() and append it once its pages are in place.
// The prefix in "tagString" is what the page builders and the tab handler form their keys from.
QTabWidget* TFAppConfig::NewTabbedPanel(const QString& nom, const QString& heading, int height) {
  QFrame* panel = NewPanel(heading, height);
  panel->setObjectName("LBI_" + nom);
  auto* tc = new QTabWidget(panel);
  tc->setObjectName("TC_" + nom);
  TakeWheelOnlyWithFocus(tc->tabBar());  // a passing wheel would reach "+" or "-" and add or remove a member
  tc->setProperty("tagString", nom);
  tc->setProperty("tag", 0);
  auto* layout = static_cast<QVBoxLayout*>(panel->layout());
  // takeAt hands over the layout item, so it is deleted here; it must go before the tab control
  // takes position 1.
  delete layout->takeAt(1);  // the stretch: the tab control fills the item instead
  layout->insertWidget(1, tc, 1);
  return tc;
}

QWidget* TFAppConfig::NewTabPage(QTabWidget* tc, const QString& title) {
  auto* page = new QWidget;
  // Only the first word of the title enters the name, so "1 (Main Device)" still gives a name
  // ending in "_1".
  page->setObjectName("TI_" + tc->property("tagString").toString() + "_" + title.section(' ', 0, 0));
  tc->addTab(page, title);
  return page;
}

// The key that decides whether member i exists: loading stops at the first empty one, and removal
// empties it. Terminals count by IP and endpoints by URL, while the three account kinds count by
// name.
QString TFAppConfig::MemberKey(TTabKind kind, const QString& nom, int i) const {
  switch (kind) {
    case TTabKind::IPPort: return Numbered(nom, "-api-ip-", i);
    case TTabKind::APIurl: return Numbered(nom, "-api-url-", i);
    default: return Numbered(nom, "-api-name-", i);
  }
}

QWidget* TFAppConfig::AddPage(TAPIRegistry& reg, QTabWidget* tc, TTabKind kind, int i, const QString& url) {
  switch (kind) {
    case TTabKind::IPPort:
      // Terminal pages take their type list and main-device flag from the properties set when the
      // panel was built; url is not used for them.
      return API_Multi_IPPort_AddTTabItem(reg, tc, tc->property("hint").toString(), i,
                                          tc->property("mainFirst").toBool());
    case TTabKind::BasicAuth: return API_Multi_BasicAuthenticator_AddTTabItem(reg, tc, i, url);
    case TTabKind::APIKey: return API_Multi_APIKey_AddTTabItem(reg, tc, i, url);
    case TTabKind::APIurl: return API_Multi_APIurl_AddTTabItem(reg, tc, i, url);
    case TTabKind::OAuth2: return API_Multi_OAuth2_AddTTabItem(reg, tc, i, url);
  }
  return nullptr;
}

// Call this after the stored pages are in. In a set without members the first page added here
// becomes current at once, so the signal is connected only at the end; otherwise building the
// panel would already act as a click.
void TFAppConfig::AddPlusMinusPages(QTabWidget* tc, TTabKind kind) {
  const QString nom = tc->property("tagString").toString();
  // The endpoint panels put "-" before "+", the others the reverse. TabControlChange works out the
  // positions by the same rule, so both must change together.
  const bool minusFirst = kind == TTabKind::APIurl;
  for (const char* title : minusFirst ? std::vector<const char*>{"-", "+"} : std::vector<const char*>{"+", "-"}) {
    auto* page = new QWidget;
    page->setObjectName("TI_" + nom + (title[0] == '+' ? "_plus" : "_minus"));
    tc->addTab(page, title);
  }
  tc->setProperty("plusMinus", true);
  tc->setProperty("kind", static_cast<int>(kind));
  connect(tc, &QTabWidget::currentChanged, this, [this, tc, kind](int index) { TabControlChange(tc, kind, index); });
}

void TFAppConfig::TabControlChange(QTabWidget* tc, TTabKind kind, int index) {
  const int count = tc->count();
  const bool minusFirst = kind == TTabKind::APIurl;
  // With three members count is 5: the members are 0 to 2, "+" is 3 and "-" is 4, or the other way
  // round for endpoints. Choosing a member's page ends here.
  const int minus = minusFirst ? count - 2 : count - 1;
  const int plus = minusFirst ? count - 1 : count - 2;
  if (index != minus && index != plus) return;
  const QString nom = tc->property("tagString").toString();
  // The handler's own page moves must not count as choices of the administrator.
  const QSignalBlocker quiet(tc);
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    if (index == minus) {
      const int members = count - 2;
      // Removing a terminal or an account is asked for first: a slip of the mouse must not lose it.
      if (members > 0 && !context_.Dialogs.Confirm(window(), "Remove " + tc->tabText(members - 1) + "?")) {
        // A refused removal returns to the first page, so that "-" does not stay selected.
        tc->setCurrentIndex(0);
        reg.CloseKey();
        return;
      }
      if (members > 0) {
        // removeTab only takes the page out of the control, so the pointer is fetched before it
        // and the page deleted after it, along with its fields.
        QWidget* last = tc->widget(members - 1);
        tc->removeTab(members - 1);
        delete last;
        // Only the member key is emptied, which is enough to end the count at the next load; the
        // member's other keys stay. With three members this is the key ending in "-3".
        reg.WriteString(Std(MemberKey(kind, nom, members)), "");
      }
      tc->setCurrentIndex(0);
    } else {
      // count includes "+" and "-", so with two members it is 4 and the new member gets number 3.
      const int number = count - 1;
      const QString url = kind == TTabKind::APIurl ? TestPunchEndpoint() : QString("https://");
      QWidget* page = AddPage(reg, tc, kind, number, url);
      // The new page was appended behind "+" and "-". With two members it moves from index 4 to 2,
      // right after the last member; count is still the number from before the page was added.
      // Moving the tab in the bar moves its page too.
      tc->tabBar()->moveTab(tc->indexOf(page), count - 2);
      tc->setCurrentWidget(page);
    }
    reg.CloseKey();
  } catch (const std::exception& e) {
    context_.Dialogs.Message(window(), QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
  }
}

// Carries an older unnumbered set over as member 1. It acts only while the URL of member 1 is
// empty and the older URL is not, so later values are not overwritten. The older keys are left in
// place. It has to run before page 1 is built, since that page's fields are bound to the new keys.
void TFAppConfig::CopyOlderSingleSetKeys(TAPIRegistry& reg, const QString& nom,
                                         const std::vector<const char*>& suffixes) {
  if (!reg.ReadString(Std(nom + "-api-url-1")).empty()) return;
  if (reg.ReadString(Std(nom + "-api-url")).empty()) return;
  for (const char* suffix : suffixes) {
    const std::string older = Std(nom + suffix);
    reg.WriteString(older + "-1", reg.ReadString(older));
  }
}

// --- Terminals ---

void TFAppConfig::API_Multi_IPPort(const QString& nom, const QString& heading, const QString& types, bool es_1_main) {
  WithFolder([&](TAPIRegistry& reg) {
    QTabWidget* tc = NewTabbedPanel(nom, heading, 121);
    tc->setProperty("hint", types);  // kept for the pages "+" adds later
    tc->setProperty("mainFirst", es_1_main);
    int i = 1;
    // Page 1 is built even when nothing is stored, so there is a page to fill in. Further pages
    // follow while the next IP is set: with 1, 2 and 4 stored, only pages 1 and 2 appear.
    API_Multi_IPPort_AddTTabItem(reg, tc, types, i, es_1_main);
    while (!reg.ReadString(Std(MemberKey(TTabKind::IPPort, nom, i + 1))).empty())
      API_Multi_IPPort_AddTTabItem(reg, tc, types, ++i, es_1_main);
    AddPlusMinusPages(tc, TTabKind::IPPort);
    AppendPanel(lbiSettings_.back());
  });
}

QWidget* TFAppConfig::API_Multi_IPPort_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, const QString& types, int i,
                                                   bool isMain) {
  const QString nom = tc->property("tagString").toString();
  // The main-device title applies to page 1 alone, and only in sets that ask for it.
  QWidget* page = NewTabPage(tc, isMain && i == 1 ? QString::number(i) + " (Main Device)" : QString::number(i));
  NewEditField(reg, page, Numbered(nom, "-api-ip-", i), "IP", "192.168.1.10", 16, 11, 100, false, 0);
  AcceptPortsOnly(NewEditField(reg, page, Numbered(nom, "-api-port-", i), "Port", "9922", 126, 11, 60, false, 0));
  // A set without a type list gets no type field and no type key.
  if (!types.isEmpty()) NewComboField(reg, page, Numbered(nom, "-api-type-", i), "Type", types, "", 196, 11, 100);
  return page;
}

// --- Web-service accounts ---

void TFAppConfig::API_Multi_BasicAutheticator(const QString& nom, const QString& heading, const QString& url,
                                              bool multi) {
  WithFolder([&](TAPIRegistry& reg) {
    QTabWidget* tc = NewTabbedPanel(nom, heading, 158);
    CopyOlderSingleSetKeys(reg, nom, {"-api-url", "-api-basic-auth-username", "-api-basic-auth-password"});
    int i = 1;
    API_Multi_BasicAuthenticator_AddTTabItem(reg, tc, i, url);
    while (!reg.ReadString(Std(MemberKey(TTabKind::BasicAuth, nom, i + 1))).empty())
      API_Multi_BasicAuthenticator_AddTTabItem(reg, tc, ++i, url);
    // multi governs only the "+" and "-" pages; members already stored are loaded either way.
    if (multi) AddPlusMinusPages(tc, TTabKind::BasicAuth);
    AppendPanel(lbiSettings_.back());
  });
}

QWidget* TFAppConfig::API_Multi_BasicAuthenticator_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i,
                                                               const QString& url) {
  const QString nom = tc->property("tagString").toString();
  QWidget* page = NewTabPage(tc, QString::number(i));
  // The name is the member key here, so from page 2 on, an account left without a name ends the
  // loading.
  NewEditField(reg, page, Numbered(nom, "-api-name-", i), "Name", "", 16, 11, 90, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-url-", i), "URL", url, 111, 11, 300, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-basic-auth-username-", i), "Username", "", 16, 54, 105, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-basic-auth-password-", i), "Password", "", 128, 54, 188, true, 0);
  return page;
}

// Works like the basic-authentication panel but copies no older unnumbered keys.
void TFAppConfig::API_Multi_APIKey(const QString& nom, const QString& heading, const QString& url, bool isMulti) {
  WithFolder([&](TAPIRegistry& reg) {
    QTabWidget* tc = NewTabbedPanel(nom, heading, 158);
    int i = 1;
    API_Multi_APIKey_AddTTabItem(reg, tc, i, url);
    while (!reg.ReadString(Std(MemberKey(TTabKind::APIKey, nom, i + 1))).empty())
      API_Multi_APIKey_AddTTabItem(reg, tc, ++i, url);
    if (isMulti) AddPlusMinusPages(tc, TTabKind::APIKey);
    AppendPanel(lbiSettings_.back());
  });
}

QWidget* TFAppConfig::API_Multi_APIKey_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url) {
  const QString nom = tc->property("tagString").toString();
  QWidget* page = NewTabPage(tc, QString::number(i));
  NewEditField(reg, page, Numbered(nom, "-api-name-", i), "Name", "", 16, 11, 100, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-url-", i), "URL", url, 126, 11, 319, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-key-", i), "API Key", "", 16, 54, 429, true, 0);
  return page;
}

void TFAppConfig::API_Multi_OAuth2(const QString& nom, const QString& heading, TVerifyAction verify, const QString& url,
                                   bool multi) {
  // One verify action is kept for the whole object, so a later call replaces it for the test
  // buttons of earlier panels as well.
  oauth2Verify_ = std::move(verify);
  WithFolder([&](TAPIRegistry& reg) {
    QTabWidget* tc = NewTabbedPanel(nom, heading, 244);
    CopyOlderSingleSetKeys(reg, nom, {"-api-url", "-api-access-token", "-api-refresh-token"});
    int i = 1;
    API_Multi_OAuth2_AddTTabItem(reg, tc, i, url);
    while (!reg.ReadString(Std(MemberKey(TTabKind::OAuth2, nom, i + 1))).empty())
      API_Multi_OAuth2_AddTTabItem(reg, tc, ++i, url);
    if (multi) AddPlusMinusPages(tc, TTabKind::OAuth2);
    AppendPanel(lbiSettings_.back());
  });
}

QWidget* TFAppConfig::API_Multi_OAuth2_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url) {
  const QString nom = tc->property("tagString").toString();
  QWidget* page = NewTabPage(tc, QString::number(i));
  NewEditField(reg, page, Numbered(nom, "-api-name-", i), "Name", "", 16, 11, 90, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-url-", i), "URL", url, 111, 11, 300, false, 0);
  auto* test = new QPushButton("Test", page);
  test->setObjectName(Numbered(nom, "_test_", i));
  // The action receives the button itself, and the tag tells it which account to test.
  test->setProperty("tag", i);
  test->setGeometry(416, 29, 30, 22);
  connect(test, &QPushButton::clicked, this, [this, test] {
    // The action is looked up at the click, so an empty one makes the button do nothing.
    if (oauth2Verify_) oauth2Verify_(test);
  });
  NewEditField(reg, page, Numbered(nom, "-api-key-", i), "API Key (deperecated soon)", "", 16, 54, 448, true, 0);
  // These four lists start empty; their names must match those that the Factorial filling step
  // puts together, or it skips them.
  NewLinkCombo(page, Numbered(nom, "_field_title_", i), "to Biostar \"Title\"", 156, 115, 129, 11, "");
  NewLinkCombo(page, Numbered(nom, "_csn_card_", i), "to Biostar \"CSN Card\"", 296, 115, 129, 11, "");
  NewLinkCombo(page, Numbered(nom, "_field_dept_", i), "to Biostar \"Dept.\"", 436, 115, 129, 11, "");
  NewLinkCombo(page, Numbered(nom, "_id_to_biostar_", i), "to Biostar \"ID\"", 16, 115, 129, 11, "");
  // The custom field row comes before the filling step, which looks up the custom field lists by
  // name.
  API_Multi_OAuth2_CustomFieldRow(reg, page, nom, i);
  API_Multi_OAuth2_UpgradeTTabItem_Factorial(reg, nom, i);
  return page;
}

// --- Endpoints with a user-group tree ---

void TFAppConfig::API_Multi_APIurl(const QString& nom, const QString& heading, const QString& info) {
  WithFolder([&](TAPIRegistry& reg) {
    QTabWidget* tc = NewTabbedPanel(nom, heading, 238);
    // Unlike the other sets this one may have no member: the URL is read before a page is built,
    // and the first empty one ends the loop. The stored URL is also handed to the page as its
    // default.
    for (int i = 1;; ++i) {
      const std::string url = reg.ReadString(Std(MemberKey(TTabKind::APIurl, nom, i)));
      if (url.empty()) break;
      API_Multi_APIurl_AddTTabItem(reg, tc, i, QString::fromStdString(url));
    }
    AddPlusMinusPages(tc, TTabKind::APIurl);
    QFrame* panel = lbiSettings_.back();
    auto* label = new QLabel(info, panel);
    label->setObjectName("L_info_" + nom);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(9);
    label->setFont(font);
    label->setContentsMargins(16, 0, 0, 0);
    // Position 2 is below the tab control, which NewTabbedPanel put at 1.
    static_cast<QVBoxLayout*>(panel->layout())->insertWidget(2, label);
    AppendPanel(panel);
  });
}

QWidget* TFAppConfig::API_Multi_APIurl_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url) {
  const QString nom = tc->property("tagString").toString();
  QWidget* page = NewTabPage(tc, QString::number(i));
  NewMemoField(reg, page, Numbered(nom, "-api-url-", i), "", url, 16, 11, 266, 44, 0);
  NewComboField(reg, page, Numbered(nom, "-api-auth-", i), "Auth", "NoAuth;BasicAuth", "", 16, 60, 80);
  NewEditField(reg, page, Numbered(nom, "-api-basic-auth-username-", i), "Username", "", 106, 60, 176, false, 0);
  NewEditField(reg, page, Numbered(nom, "-api-basic-auth-password-", i), "Password", "", 16, 103, 236, true, 0);
  // The tree is bound to the endpoint's number like the fields, so each endpoint has its own user
  // groups.
  NewUserGroupTree(page, Numbered(nom, "-usergroups-", i), 292, 11, 143, 132, 9);
  return page;
}

// --- Single-set panels ---

void TFAppConfig::API_BasicAuthenticator(const QString& nom, const QString& heading, const QString& tipus,
                                         int doc_height, const QString& doc_text, const QString& _url_key,
                                         const QString& _url_desc, const QString& _username_key,
                                         const QString& _username_desc, const QString& _password_key,
                                         const QString& _password_desc) {
  WithFolder([&](TAPIRegistry& reg) {
    // A type list takes the first row and moves the rest down by 43: the URL goes from y 22 to 65,
    // and the user name and password from 66 to 109. The panel grows by the same amount.
    const int shift = tipus.isEmpty() ? 0 : 43;
    QFrame* panel = NewPanel(heading, 116 + shift + (doc_height > 0 ? doc_height : 0));
    panel->setObjectName("LBI_" + nom);
    if (!tipus.isEmpty()) NewComboField(reg, panel, nom + "-api-type", "Type", tipus, "", 16, 22, 150);
    NewEditField(reg, panel, nom + _url_key, _url_desc, "https://", 16, 22 + shift, 289, false, 0);
    NewEditField(reg, panel, nom + _username_key, _username_desc, "", 16, 66 + shift, 105, false, 0);
    NewEditField(reg, panel, nom + _password_key, _password_desc, "", 128, 66 + shift, 177, true, 0);
    if (doc_height > 0) {
      // The text is 6 pixels lower than the room added for it and ends 7 above the panel's bottom
      // edge. For doc_height 50 it is 44 high and starts 51 above that edge.
      QLabel* doc = NewInfoLabel(panel, doc_text, 16, panel->height() - 7 - (doc_height - 6), 500, doc_height - 6);
      doc->setObjectName("L_doc_" + nom);
    }
    AppendPanel(panel);
  });
}

// One account only, so the keys carry no number and there are no tabs.
void TFAppConfig::API_OAuth2(const QString& nom, const QString& heading, const QString& url, const QString& grantType) {
  WithFolder([&](TAPIRegistry& reg) {
    QFrame* panel = NewPanel(heading, 159);
    panel->setObjectName("LBI_" + nom);
    NewEditField(reg, panel, nom + "-api-url", "URL", url, 16, 22, 289, false, 0);
    NewEditField(reg, panel, nom + "-api-oauth2-grant-type", "Grant Type", grantType, 315, 22, 149, false, 0);
    NewEditField(reg, panel, nom + "-api-oauth2-client-id", "Client Id.", "", 16, 65, 448, false, 0);
    NewEditField(reg, panel, nom + "-api-oauth2-client-secret", "Client Secret", "", 16, 108, 448, true, 0);
    AppendPanel(panel);
  });
}

// --- Lists for other controls ---

void TFAppConfig::API_Multi_BasicAutheticator_GetList(const QString& nom, QComboBox* list) {
  // Both kinds of account keep their names under "-api-name-", so one reader serves both.
  API_Multi_OAuth2_GetList(nom, list);
}

void TFAppConfig::API_Multi_OAuth2_GetList(const QString& nom, QComboBox* list) {
  TAPIRegistry reg(App().AppSettingsFolder, true);
  int i = 1;
  // The first name is added even when empty, matching page 1, which is always built. In a list
  // that starts empty, entry 0 therefore stands for account 1, entry 1 for account 2 and so on.
  list->addItem(QString::fromStdString(reg.ReadString(Std(Numbered(nom, "-api-name-", i)))));
  for (std::string name; !(name = reg.ReadString(Std(Numbered(nom, "-api-name-", i + 1)))).empty(); ++i)
    list->addItem(QString::fromStdString(name));
  list->setCurrentIndex(0);
}

void TFAppConfig::API_Multi_APIurl_GetList(const QString& nom, QComboBox* list) {
  TAPIRegistry reg(App().AppSettingsFolder, true);
  // Endpoints have no name field, so their numbers are listed, up to the first empty URL.
  for (int i = 1; !reg.ReadString(Std(Numbered(nom, "-api-url-", i))).empty(); ++i) list->addItem(QString::number(i));
  // With no entries at all the list is left without a selection.
  list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

}  // namespace qta

#pragma once
// TTabbedSets: the settings panels of numbered sets (terminals, accounts, addresses): one tab page per member,
// and the "+" and "-" pages that add a member or remove the last one. Every field of page i is bound to a key
// of the set's name ending in "-" + i.

#include <functional>
#include <vector>

#include <QObject>
#include <QString>

class QComboBox;
class QPushButton;
class QTabWidget;
class QWidget;

namespace qta {

class TAccountMappings;
class TAPIRegistry;
class TFieldBuilders;
class TPanelList;
class TUserGroupTrees;
struct TSettingsContext;

class TTabbedSets : public QObject {
  Q_OBJECT

 public:
  struct TParts {
    TPanelList& panels;
    TFieldBuilders& fields;
    TAccountMappings& mappings;
    TUserGroupTrees& groups;
  };
  // Messages and questions are shown over host's window.
  TTabbedSets(TSettingsContext& context, TParts parts, QWidget* host);

  void API_Multi_IPPort(const QString& nom, const QString& heading, const QString& types, bool es_1_main);
  void API_Multi_BasicAutheticator(const QString& nom, const QString& heading, const QString& url, bool multi);
  void API_Multi_APIKey(const QString& nom, const QString& heading, const QString& url, bool isMulti);
  void API_Multi_APIurl(const QString& nom, const QString& heading, const QString& info);
  // The account pages of the Factorial panel: name, URL and API key of each account, and its mapping lists.
  // verify: the click of an account page's "Test" button (its "tag" is the account number).
  using TVerifyAction = std::function<void(QPushButton* test)>;
  void API_Multi_OAuth2(const QString& nom, const QString& heading, TVerifyAction verify, const QString& url,
                        bool multi);

  // The members' names (or numbers) of a set, for a list elsewhere.
  void API_Multi_BasicAutheticator_GetList(const QString& nom, QComboBox* list);
  void API_Multi_APIurl_GetList(const QString& nom, QComboBox* list);
  void API_Multi_OAuth2_GetList(const QString& nom, QComboBox* list);

 private:
  enum class TTabKind { IPPort, BasicAuth, APIKey, APIurl, OAuth2 };

  QTabWidget* NewTabbedPanel(const QString& nom, const QString& heading, int height);
  QWidget* NewTabPage(QTabWidget* tc, const QString& title);
  void AddPlusMinusPages(QTabWidget* tc, TTabKind kind);
  void TabControlChange(QTabWidget* tc, TTabKind kind, int index);
  static QString MemberKey(TTabKind kind, const QString& nom, int i);
  QWidget* AddPage(TAPIRegistry& reg, QTabWidget* tc, TTabKind kind, int i, const QString& url);
  static void CopyOlderSingleSetKeys(TAPIRegistry& reg, const QString& nom, const std::vector<const char*>& suffixes);

  QWidget* API_Multi_IPPort_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, const QString& types, int i, bool isMain);
  QWidget* API_Multi_BasicAuthenticator_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);
  QWidget* API_Multi_APIKey_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);
  QWidget* API_Multi_APIurl_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);
  QWidget* API_Multi_OAuth2_AddTTabItem(TAPIRegistry& reg, QTabWidget* tc, int i, const QString& url);

  TSettingsContext& context_;
  TParts parts_;
  QWidget* host_;
  TVerifyAction oauth2Verify_;
};

}  // namespace qta

// The user-group tree of TFAppConfig: the BioStar 2 user groups with a tick each, stored under the tree's key +
// "-" + group id. The groups are asked for on the worker thread.
#include <map>

#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "common/APIRegistry.h"
#include "settings/AppConfig.h"
#include "settings/PeerWorker.h"
#include "settings/SettingsContext.h"

namespace qta {

namespace {

constexpr int GroupNameRole = Qt::UserRole;
constexpr int GroupIdRole = Qt::UserRole + 1;

}  // namespace

// Builds the tree and its refresh button as children of parent and starts the first fill. The
// filling is asynchronous, so the caller should not expect the returned tree to hold its groups
// yet.
QTreeWidget* TFAppConfig::NewUserGroupTree(QWidget* parent, const QString& key, int x, int y, int width, int height,
                                           int fontSize) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(key);
  tree->setProperty("tagString", key);
  tree->setProperty("fontSize", fontSize);
  tree->setHeaderHidden(true);
  tree->setSelectionMode(QAbstractItemView::MultiSelection);
  tree->setGeometry(x, y, width, height);
  // A size of 0 keeps the font the tree inherits.
  if (fontSize != 0) {
    QFont font = tree->font();
    font.setPixelSize(fontSize);
    tree->setFont(font);
  }
  tree->show();
  auto* refresh = new QPushButton(parent);
  refresh->setObjectName("refreshtoolbutton_" + key);
  refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh->setGeometry(x + width + 2, y, 30, 30);
  refresh->show();
  // The tree is the connection's context object, so once it is destroyed a click on the button no
  // longer calls the lambda with a dangling pointer.
  connect(refresh, &QPushButton::clicked, tree, [this, tree] { RefreshUserGroupTree(tree, true); });
  // Stores one group's tick as soon as it changes: a tree keyed "groups" writes "groups-7" for
  // group 7. The signal comes for a change of text or data too, which is why the refresh blocks it
  // while it builds items.
  connect(tree, &QTreeWidget::itemChanged, tree, [this, tree](QTreeWidgetItem* item) {
    const std::string key =
        (tree->property("tagString").toString() + "-" + item->data(0, GroupIdRole).toString()).toStdString();
    try {
      TAPIRegistry::SetBool(App().AppSettingsFolder, key, item->checkState(0) == Qt::Checked);
    } catch (const std::exception& e) {
      context_.Dialogs.Message(window(), QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
    }
  });
  // Filled at once; a server that cannot be asked now says so when the refresh button is pressed.
  RefreshUserGroupTree(tree, false);
  return tree;
}

void TFAppConfig::RefreshUserGroupTree(QTreeWidget* tree, bool reportFailure) {
  auto groups = std::make_shared<T2UserGroups>();
  context_.Peers.Run(
      tree,
      [groups](TPeerClients& peers) {
        TResponse response;
        peers.BioStar.QTA_getUserGroups(response, *groups);
        // Raising here sends a refused answer down the same error path as a failed call.
        if (!response.ok) throw std::runtime_error(response.message);
      },
      [this, tree, groups, reportFailure](const std::string& error) {
        if (!error.empty()) {
          // The tree is cleared further down, so a failed refresh leaves the earlier items and
          // their ticks in place.
          if (!reportFailure) return;
          context_.Dialogs.Message(window(), QString::fromStdString(error), TDialogRunner::TMessageKind::Warning);
          return;
        }
        const QSignalBlocker quiet(tree);  // building the items is not a change of the administrator's
        tree->clear();
        const QString key = tree->property("tagString").toString();
        // Holds the items built so far by group id, so that a child can find its parent's item.
        std::map<std::string, QTreeWidgetItem*> byId;
        try {
          TAPIRegistry reg(App().AppSettingsFolder, true);
          for (const T2UserGroup& group : groups->userGroup) {
            // A group hangs under its parent only when the parent came earlier in the list. With
            // group 1 first, group 5 of parent 1 goes under it; a group with no parent, itself as
            // parent, or a parent not met yet goes to the top level.
            const auto parent = byId.find(group.ParentId());
            const bool top = group.ParentId().empty() || group.ParentId() == group.Id() || parent == byId.end();
            auto* item = top ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent->second);
            item->setText(0, QString::fromStdString(group.Name()));
            item->setData(0, GroupNameRole, QString::fromStdString("userGroup_" + group.Id()));
            item->setData(0, GroupIdRole, QString::fromStdString(group.Id()));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            bool ticked = true;
            try {
              ticked = reg.ReadBool((key + "-").toStdString() + group.Id());
            } catch (const std::exception&) {
              ticked = true;  // a group never chosen counts as chosen
            }
            item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
            item->setExpanded(true);
            // Entered after the item is placed; a repeated id makes later children hang under the
            // newer item.
            byId[group.Id()] = item;
          }
        } catch (const std::exception& e) {
          context_.Dialogs.Message(window(), QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
        }
      });
}

}  // namespace qta

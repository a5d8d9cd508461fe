#pragma once
// TUserGroupTrees: the trees of BioStar 2 user groups with a tick each, stored under the tree's key + "-" +
// group id. The groups are asked for on the worker thread; a tree is filled when it is built and again from its
// refresh button.

#include <QObject>
#include <QString>

class QTreeWidget;
class QWidget;

namespace qta {

struct TSettingsContext;

class TUserGroupTrees : public QObject {
  Q_OBJECT

 public:
  // Messages are shown over host's window.
  TUserGroupTrees(TSettingsContext& context, QWidget* host);

  QTreeWidget* New(QWidget* parent, const QString& key, int x, int y, int width, int height, int fontSize);
  // A failure is shown only when reportFailure.
  void Refresh(QTreeWidget* tree, bool reportFailure);

 private:
  TSettingsContext& context_;
  QWidget* host_;
};

}  // namespace qta

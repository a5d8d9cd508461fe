// "Select Location" on the application page: the Factorial locations of account 1, ticked when this
// installation serves them. The service leaves out the employees of every location stored, comma-separated,
// under "locations_not_selected_1", so a cleared location is written there and a ticked one is not.
#include <QListWidget>

#include "common/APIRegistry.h"
#include "common/FactorialLocations.h"
#include "common/SettingsKeys.h"
#include "settings/Main.h"
#include "settings/SettingsContext.h"
#include "settings/StoreSetting.h"

namespace qta {

namespace {

constexpr int LocationIdRole = Qt::UserRole;

QStringList Ids(const std::string& stored) {
  QStringList ids = QString::fromStdString(stored).split(',', Qt::SkipEmptyParts);
  for (QString& id : ids) id = id.trimmed();
  ids.removeAll(QString());
  return ids;
}

}  // namespace

QListWidget* TFMain::NewLocationList(QWidget* page) {
  auto* list = new QListWidget(page);
  list->setObjectName("LB_select_location");
  list->setToolTip("Ticked: the employees of that Factorial location are kept on the terminals");
  list->setFlow(QListView::LeftToRight);
  list->setWrapping(true);
  list->setResizeMode(QListView::Adjust);
  list->setSpacing(1);
  list->setFixedHeight(46);
  connect(list, &QListWidget::itemChanged, this, [this] { LocationChange(); });
  return list;
}

void TFMain::FillLocations(const std::vector<TFactorialLocation>* locations, const std::string& error) {
  const QSignalBlocker quiet(LB_select_location);  // showing the stored choice is not a change
  LB_select_location->clear();
  if (!locations) {
    LB_select_location->addItem("Factorial locations not available" +
                                (error.empty() ? QString() : ": " + QString::fromStdString(error)));
    LB_select_location->setEnabled(false);
    return;
  }
  LB_select_location->setEnabled(true);
  QStringList excluded;
  try {
    excluded = Ids(TAPIRegistry::GetString(App().AppSettingsFolder, keys::LocationsNotSelected1));
  } catch (const std::exception&) {
  }
  for (const TFactorialLocation& location : *locations) {
    const QString id = QString::fromStdString(location.id);
    auto* item = new QListWidgetItem(QString::fromStdString(location.name), LB_select_location);
    item->setData(LocationIdRole, id);
    item->setToolTip("Factorial location " + id);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(excluded.contains(id) ? Qt::Unchecked : Qt::Checked);
  }
}

void TFMain::LocationChange() {
  StoreSetting(context_.Dialogs, LB_select_location, [this](TAPIRegistry& reg) {
    QStringList shown;
    QStringList excluded;
    for (int i = 0; i < LB_select_location->count(); ++i) {
      const QListWidgetItem* item = LB_select_location->item(i);
      const QString id = item->data(LocationIdRole).toString();
      shown << id;
      if (item->checkState() == Qt::Unchecked) excluded << id;
    }
    // A location Factorial no longer lists stays left out, should it come back.
    for (const QString& id : Ids(reg.ReadString(keys::LocationsNotSelected1)))
      if (!shown.contains(id) && !excluded.contains(id)) excluded << id;
    reg.WriteString(keys::LocationsNotSelected1, excluded.join(',').toStdString());
  });
}

}  // namespace qta

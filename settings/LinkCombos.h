#pragma once
// TLinkCombos: the mapping lists of an account page, each bound to the settings key it is named after. A list
// is found by name while its page is built (the page is not inside the frame yet), so the lists are kept here.

#include <map>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace qta {

class TAPIRegistry;
class TComboBoxInternalLink;
class TDialogRunner;
class TFieldBuilders;

class TLinkCombos : public QObject {
  Q_OBJECT

 public:
  TLinkCombos(TDialogRunner& dialogs, TFieldBuilders& fields, QObject* parent)
      : QObject(parent), dialogs_(dialogs), fields_(fields) {}

  // A mapping list named name with its caption 18 pixels above it; filled by Fill.
  TComboBoxInternalLink* New(QWidget* page, const QString& name, const QString& label, int x, int y, int width,
                             int fontSize, const QString& hint);
  // choices: label + "#" + value pairs, each closed by ";". Selects the stored value, else the default label,
  // and stores the selection; linkedName's list is forced to llavors_desti while the selected label differs
  // from si_origen_diferent_de.
  void Fill(TAPIRegistry& reg, const QString& name, const QString& choices, const QString& def,
            const QString& linkedName, const QString& si_origen_diferent_de, const QString& llavors_desti);
  void Forget(const QString& name) { lists_.erase(name); }

 private:
  TComboBoxInternalLink* Found(const QString& name) const;

  TDialogRunner& dialogs_;
  TFieldBuilders& fields_;
  std::map<QString, QPointer<TComboBoxInternalLink>> lists_;
};

}  // namespace qta

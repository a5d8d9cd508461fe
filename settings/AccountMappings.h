#pragma once
// TAccountMappings: which Factorial field goes into which field of a BioStar 2 user, on a Factorial account
// page: the four fixed mapping lists and a row of custom-field lists, one per custom user field of the BioStar 2
// server, between an add and a delete button. The server is asked on the worker thread, through a session
// opened from the stored connection keys when the client has none yet.

#include <vector>

#include <QObject>
#include <QString>

class QPushButton;
class QWidget;

namespace qta {

class TAPIRegistry;
class TComboBoxInternalLink;
class TLinkCombos;
struct TSettingsContext;

class TAccountMappings : public QObject {
  Q_OBJECT

 public:
  // Messages are shown over host's window.
  TAccountMappings(TSettingsContext& context, TLinkCombos& lists, QWidget* host);

  // The mapping lists of account n on page, and its custom-field row; nom names the row's buttons.
  void Build(TAPIRegistry& reg, QWidget* page, const QString& nom, int n);
  // Fills the lists of account n with their choices and stored values (the page's lists exist by now).
  void Fill(TAPIRegistry& reg, int n);

 private:
  void BuildCustomFieldRow(TAPIRegistry& reg, QWidget* page, const QString& nom, int n);
  QPushButton* NewArrowButton(QWidget* page, const QString& name, const QString& text, bool arrowRight, int x, int y);
  // Custom field k's mapping list, 140 pixels right of previousX.
  TComboBoxInternalLink* ShowCustomField(TAPIRegistry& reg, QWidget* page, QWidget* previous, int previousX, int n,
                                         int k);
  // Add: a field chosen from the server's custom user fields; Del: the last list of the row.
  void AddCustomField(QPushButton* add, int n);
  void DeleteCustomField(QPushButton* del, int n);
  // Looks the custom fields up on the BioStar 2 server (worker thread) and stores their identifiers; the fields
  // the server lacks are named in one warning.
  void ResolveCustomFields(int n, const std::vector<int>& fields, bool atBuild);

  TSettingsContext& context_;
  TLinkCombos& lists_;
  QWidget* host_;
};

}  // namespace qta

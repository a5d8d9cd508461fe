#pragma once
// TUpgradeCheck: asks the maker's cloud service for the latest version on the worker thread and, when it is
// newer (or when asked for by hand), offers the upgrade over host's window.

#include <string>

#include <QObject>

class QWidget;

namespace qta {

struct TSettingsContext;

class TUpgradeCheck : public QObject {
  Q_OBJECT

 public:
  TUpgradeCheck(TSettingsContext& context, QWidget* host);

  // With a sender the dialog is offered even when no newer version exists.
  void TryUpgradeVersion(QObject* sender);
  // "V.3.10.0" -> 31000: major * 10000 + minor * 100 + patch, counted after the first full stop.
  static int VersionNumber(const std::string& version);

 signals:
  // A check has ended (offered or not).
  void Finished();

 private:
  void OfferUpgrade(bool offerAlways, const std::string& latest, const std::string& update);

  TSettingsContext& context_;
  QWidget* host_;
};

}  // namespace qta

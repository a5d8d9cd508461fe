// The version-upgrade check of TFAppConfig: the cloud service is asked on the worker thread; the offer is made
// on the user-interface thread.
#include <QCoreApplication>
#include <QLabel>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/AppConfig.h"
#include "settings/NewVersion.h"
#include "settings/SettingsContext.h"

namespace qta {

namespace {

// The leading decimal digits of text from pos; pos moves past them and past one following full stop.
int NextNumber(const std::string& text, size_t& pos) {
  int value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 100000)
    value = value * 10 + (text[pos++] - '0');
  const size_t stop = text.find('.', pos);
  pos = stop == std::string::npos ? text.size() : stop + 1;
  return value;
}

}  // namespace

int TFAppConfig::VersionNumber(const std::string& version) {
  const size_t first = version.find('.');
  size_t pos = first == std::string::npos ? 0 : first + 1;
  const int major = NextNumber(version, pos);
  const int minor = NextNumber(version, pos);
  const int patch = NextNumber(version, pos);
  return major * 10000 + minor * 100 + patch;
}

void TFAppConfig::TryUpgradeVersion(QObject* sender) {
  struct TLatest {
    bool offered = false;
    std::string version;
    std::string update;
  };
  auto latest = std::make_shared<TLatest>();
  const bool offerAlways = sender != nullptr;
  const std::string code = App().AppCode;
  context_.Peers.Run(
      this,
      [latest, code](TPeerClients& peers) {
        latest->offered = peers.Cloud.UltimaVersio(code, latest->version, latest->update);
      },
      [this, latest, offerAlways](const std::string& error) {
        if (!error.empty())
          context_.Dialogs.Message(window(), QString::fromStdString(error), TDialogRunner::TMessageKind::Warning);
        else if (latest->offered) OfferUpgrade(offerAlways, latest->version, latest->update);
        emit UpgradeCheckFinished();
      });
}

void TFAppConfig::OfferUpgrade(bool offerAlways, const std::string& latest, const std::string& update) {
  if (!(VersionNumber(App().AppVersion) < VersionNumber(latest) || offerAlways)) return;
  std::string language;
  try {
    language = TAPIRegistry::GetString(App().AppSettingsFolder, keys::Language);
  } catch (const std::exception& e) {
    context_.Dialogs.Message(window(), QString::fromStdString(e.what()), TDialogRunner::TMessageKind::Warning);
    return;
  }
  if (TFNewVersion::Execute(context_.Dialogs, this, QString::fromStdString(latest), QString::fromStdString(update),
                            QString::fromStdString(language)))
    QCoreApplication::quit();  // so that the upgrade can replace the program
}

}  // namespace qta

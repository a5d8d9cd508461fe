#include "service/TaskRunFrame.h"

#include <exception>

#include "common/APIRegistry.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"

namespace qta {

void RunTaskWithStore(TAppService& host, bool& running, bool canCreateSettings,
                      const std::function<void(TAPIRegistry& settings, TdmDDBB& store)>& body,
                      const std::function<void()>& releaseFirst) {
  running = true;
  TdmDDBB ownStore;
  TdmDDBB& store = dmDDBB != nullptr ? *dmDDBB : ownStore;
  auto release = [&] {
    if (releaseFirst) releaseFirst();
    running = false;
    store.desconnectar();
  };
  try {
    TAPIRegistry settings(App().AppSettingsFolder, canCreateSettings);
    store.connectar(host.pathServei() + "DDBB.db");
    body(settings, store);
  } catch (...) {
    try {
      release();
    } catch (const std::exception&) {
      // The first failure is the one the tick reports.
    }
    throw;
  }
  release();
}

}  // namespace qta

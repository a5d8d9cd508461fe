/*
 * Opens what a task body needs, runs it and releases everything through one shared step, whether
 * it succeeded or failed.
 */
#include "service/TaskRunFrame.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "common/APIRegistry.h"
#include "platform/service/ServiceFolders.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"

namespace qta {

void RunTaskWithStore(TAppService& host, TdmDDBB& store, bool& running, bool canCreateSettings,
                      const std::function<void(TAPIRegistry& settings, TdmDDBB& store)>& body,
                      const std::function<void()>& releaseFirst) {
  running = true;
  auto release = [&] {
    if (releaseFirst) releaseFirst();
    running = false;
    store.desconnectar();
  };
  try {
    TAPIRegistry settings(App().AppSettingsFolder, canCreateSettings);
    const std::string path = svc::StateFolderFor(host.pathServei()) + "DDBB.db";
    try {
      store.connectar(path);
    } catch (const std::exception& e) {
      // Adds the path to the reason; the outer handler then releases as for a failed body.
      throw std::runtime_error("cannot open the store " + path + ": " + e.what());
    }
    body(settings, store);
  } catch (...) {
    try {
      release();
    } catch (const std::exception&) {
      // The first failure is the one the tick reports.
    }
    // Passes on the first exception with its own type.
    throw;
  }
  // Outside the try, so release is not run twice and its own failure reaches the caller.
  release();
}

}  // namespace qta

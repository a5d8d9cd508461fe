#pragma once
// The frame the two task bodies run in: the run's own flag raised, the settings and the store open.

#include <functional>

namespace qta {

class TAppService;
class TAPIRegistry;
class TdmDDBB;

// Raises running, opens the settings (created when canCreateSettings) and store at the service's "DDBB.db",
// and runs body. On every path releaseFirst (when given) runs, then running is lowered and the store closed;
// when body failed, its failure is the one passed on, not one of the release.
void RunTaskWithStore(TAppService& host, TdmDDBB& store, bool& running, bool canCreateSettings,
                      const std::function<void(TAPIRegistry& settings, TdmDDBB& store)>& body,
                      const std::function<void()>& releaseFirst = nullptr);

}  // namespace qta

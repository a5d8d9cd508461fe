#pragma once
// The collection phase of a punch run: reads the new records of every configured terminal into the open store
// and moves each terminal's start time past them; one log line per terminal. A terminal that fails is logged
// ("Device ERROR") and the others go on.

namespace qta {

class TAppService;
class TAPIRegistry;
class TdmDDBB;

void CollectPunches(TAppService& host, TAPIRegistry& settings, TdmDDBB& db);

}  // namespace qta

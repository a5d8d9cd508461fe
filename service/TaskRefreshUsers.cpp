#include "service/TaskRefreshUsers.h"

#include <exception>
#include <string>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/EmployeeSyncPass.h"
#include "service/ServiceContext.h"
#include "service/TaskRunFrame.h"

namespace qta {

namespace {

int DateYmd(TDateTime when) {
  const DateTimeParts parts = DecodeDateTime(when);
  return parts.year * 10000 + parts.month * 100 + parts.day;
}

users::SyncRules ReadRules(TAPIRegistry& settings) {
  users::SyncRules rules;
  rules.deleteTerminated = keys::BoolOrDefault(settings, keys::DeleteUserIfTerminated);
  rules.excludedLocations = settings.ReadString(keys::LocationsNotSelected1);
  rules.companyIdentifierMode = settings.ReadString(keys::HanvonId) == keys::HanvonIdCompanyIdentifier;
  rules.excludedUserIds = settings.ReadString(keys::ExcludedUserIds);
  return rules;
}

// Every terminal in order. The count is written only by a run that reached its end; a failure ends the run and
// later terminals wait for the next one.
void SyncAllTerminals(TServiceContext& ctx, TAppService& host, TAPIRegistry& settings, TdmDDBB& store,
                      TFaceID& terminal, int run) {
  try {
    host.GuardarLog("START refresh-users: (" + std::to_string(run) + ")");
    users::RunContext context{host, store, ctx.DM_apiFACTORIAL, terminal, ReadRules(settings), DateYmd(host.now())};
    for (int n = 1; !settings.ReadString(keys::TerminalIp(n)).empty(); ++n) users::TerminalPass(context, n);
    host.GuardarLog("END refresh-users: (" + std::to_string(run) + ")");
    settings.WriteString(keys::InfoFactorialUsers, std::to_string(context.activeCount));
  } catch (const std::exception& e) {
    host.GuardarLog(std::string("ERROR Hanvon-FaceID SetEmployee -> ") + e.what());
    host.NoteTaskError(e.what());
  }
}

}  // namespace

void TimerRefreshUsers(TServiceContext& ctx, TAppService& host) {
  if (ctx.PunchRunning) return;
  const int run = ++ctx.UsersRunCounter;
  TFaceID terminal;
  // A pass that failed half way leaves its terminal connected: closed at the run's end rather than at the next
  // run.
  RunTaskWithStore(
      host, ctx.dmDDBB, ctx.UsersRunning, true,
      [&](TAPIRegistry& settings, TdmDDBB& store) { SyncAllTerminals(ctx, host, settings, store, terminal, run); },
      [&] { terminal.Stop(); });
}

}  // namespace qta

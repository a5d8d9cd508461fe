/*
 * Runs each operation on the punch database through OnStore, which opens the store, calls the
 * given lambda and closes it again. Results come back through captured variables, so a missing
 * store simply leaves them empty. Requeue and Dismiss write their log lines after the store is
 * closed, one for each punch returned.
 */
#include "service/RefusedActions.h"

#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "platform/service/ServiceFolders.h"
#include "service/AppServiceMin.h"

namespace qta::refused {

std::string DatabasePath() { return svc::StateFolderFor(TAppService::ServiceFolder()) + "DDBB.db"; }

bool OnStore(const std::string& path, bool readOnly, const std::function<void(TdmDDBB&)>& work) {
  try {
    // With an error_code, a missing file gives false and no error, so only a real failure reaches
    // the throw.
    std::error_code error;
    // A folder this user may not enter cannot tell whether the store exists.
    const bool exists = std::filesystem::exists(path, error);
    if (error) throw std::runtime_error(error.message());
    if (!exists) return false;
    TdmDDBB db;
    if (readOnly) db.ConnectarReadOnly(path);
    else db.connectar(path);
    // An exception from work skips the disconnect and leaves as a StoreError with the path in
    // front.
    work(db);
    db.desconnectar();
    return true;
  } catch (const std::exception& e) {
    throw StoreError(path + ": " + e.what());
  }
}

RequeueDone Requeue(const TdmDDBB::RefusedChoice& choice) {
  RequeueDone done;
  // DatabasePath() is evaluated before OnStore is entered, so its exception arrives unchanged, not
  // as a StoreError.
  OnStore(DatabasePath(), false, [&](TdmDDBB& db) { done.moved = db.RequeueRefused(choice, &done.leftOut); });
  // leftOut may still be above zero here; RunRequeue prints it even when nothing moved.
  if (done.moved.empty()) return done;
  const TAppService log(TAppService::LogOnly{});
  for (const auto& entry : done.moved) {
    const auto& p = entry.punch;
    log.GuardarLog(fmt::format("Refused punch {} {}: time={} / id={} / workcode={} / device={}", p.id,
                               entry.alreadyQueued ? "already queued, not queued twice" : "requeued", p.time, p.user_id,
                               p.workcode, p.device));
  }
  return done;
}

std::vector<TdmDDBB::RefusedPunch> Dismiss(const TdmDDBB::RefusedChoice& choice) {
  std::vector<TdmDDBB::RefusedPunch> moved;
  OnStore(DatabasePath(), false, [&](TdmDDBB& db) { moved = db.DismissRefused(choice); });
  if (moved.empty()) return moved;
  const TAppService log(TAppService::LogOnly{});
  for (const auto& p : moved)
    log.GuardarLog(
        fmt::format("Refused punch {} dismissed, never to be sent: time={} / id={} / workcode={} / device={}", p.id,
                    p.time, p.user_id, p.workcode, p.device));
  return moved;
}

std::vector<TdmDDBB::RefusedPunch> Oldest(size_t limit) {
  std::vector<TdmDDBB::RefusedPunch> punches;
  OnStore(DatabasePath(), true, [&](TdmDDBB& db) { punches = db.OldestRefused(limit); });
  return punches;
}

}  // namespace qta::refused

/*
 * Sorts a program folder by its "/usr/" prefix alone, without looking at the disk: "/usr/lib/qta/"
 * yields the fixed system folders, "/opt/qta/" yields itself and "/opt/qta/logs/".
 */
#include "platform/service/ServiceFolders.h"

namespace qta::svc {

bool IsSystemInstall(const std::string& programFolder) { return programFolder.starts_with("/usr/"); }

std::string StateFolderFor(const std::string& programFolder) {
  return IsSystemInstall(programFolder) ? SystemStateFolder : programFolder;
}

std::string LogsFolderFor(const std::string& programFolder) {
  return IsSystemInstall(programFolder) ? SystemLogsFolder : programFolder + "logs/";
}

}  // namespace qta::svc

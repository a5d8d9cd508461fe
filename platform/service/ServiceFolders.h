#pragma once
// Where a service keeps what it writes. A program installed under /usr (the Debian package) has a read-only
// folder: its state goes to /var/lib/qta/ and its logs to /var/log/qta/, as the systemd unit's StateDirectory=
// and LogsDirectory= give them. A program installed anywhere else (a program folder such as /opt/qta/) keeps
// both in its own folder, its logs in "logs/" there.

#include <string>

namespace qta::svc {

inline constexpr const char* SystemStateFolder = "/var/lib/qta/";
inline constexpr const char* SystemLogsFolder = "/var/log/qta/";

// programFolder ends in "/"; so do the results.
bool IsSystemInstall(const std::string& programFolder);
std::string StateFolderFor(const std::string& programFolder);
std::string LogsFolderFor(const std::string& programFolder);

}  // namespace qta::svc

#pragma once
// Where systemd is the init system, a service of the hive is also a systemd unit "NAME.service" that this layer
// writes: systemd then starts, stops, restarts, sandboxes and journals the program. This module decides whether
// systemd manages the services and writes the unit's text; SystemdControl.h talks to systemctl.
//
// systemd manages the services when $QTA_SYSTEMD is "1"; not when it is "0" or when $QTA_SCM_RUNDIR names a run
// folder of its own (the embedded layer's setting: tests, the demo); otherwise when /run/systemd/system exists,
// as Debian's own scripts decide it. Units go to $QTA_SYSTEMD_UNIT_DIR, else /etc/systemd/system. A service whose
// unit a package ships ($QTA_SYSTEMD_PACKAGE_UNIT_DIR, else /lib/systemd/system) keeps that unit: this layer only
// enables, disables, starts and stops it.

#include <string>
#include <string_view>

#include "platform/service/ServiceControl.h"

namespace qta::svc {

// The flag the unit appends to ImagePath: the program runs as the service, SIGTERM being a stop request.
inline constexpr const char* StartedBySystemdFlag = "--scm-systemd";

bool SystemdManages();
std::string UnitDir();
// "NAME.service"; ERROR_INVALID_SERVICE_NAME for a name systemd does not take as a unit name.
std::string UnitName(std::string_view name);
std::string UnitFilePath(std::string_view name);
std::string PackageUnitDir();
// Whether a package ships the service's unit.
bool PackagedUnit(std::string_view name);

// The unit for the definition. The sandbox opens only what the program needs: the state folder (/var/lib/qta,
// the hive's), the run folder (/run/qta-scm) and, for a program under /usr, /var/log/qta; a program installed
// elsewhere keeps its database and logs in its own folder, which the unit makes writable. $QTA_REGISTRY,
// $QTA_SCM_RUNDIR and $QTA_DEPLOYMENT of the calling process are passed on, as absolute paths.
// ERROR_INVALID_PARAMETER for an ImagePath that is empty, relative or holds a line break.
std::string UnitText(std::string_view name, const ServiceConfig& config);

}  // namespace qta::svc

#pragma once
// The service-control calls where systemd manages the services (SystemdUnit.h): the hive keeps the definition,
// systemctl (found on PATH) does the rest. The calls of ServiceControl.h hand over to these.

#include <map>
#include <string>
#include <string_view>

#include "platform/service/ServiceControl.h"

namespace qta::svc::systemd {

// The status that systemctl show's properties (ActiveState, SubState, MainPID, Result, ExecMainStatus) describe:
// active is RUNNING, activating START_PENDING, deactivating STOP_PENDING, anything else STOPPED; a failed unit
// reports the program's exit status as its service-specific error, or ERROR_PROCESS_ABORTED after a signal.
ServiceStatus StatusFromProperties(const std::map<std::string, std::string>& properties);

// Writes the unit when its text changed, reloads systemd and enables an automatic service.
void InstallUnit(std::string_view name, const ServiceConfig& config);
// Disables and removes the unit; a running program keeps running until it is stopped.
void RemoveUnit(std::string_view name);
void ApplyStartType(std::string_view name, uint32_t startType);
ServiceStatus QueryStatus(std::string_view name);
void Start(std::string_view name, const ServiceConfig& config);
ServiceStatus Control(std::string_view name, uint32_t control);

}  // namespace qta::svc::systemd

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
// A program that ended while systemd waits to start it again ("activating", "auto-restart") is STOPPED with its
// exit codes, so that nobody waits for a start that is not under way.
ServiceStatus StatusFromProperties(const std::map<std::string, std::string>& properties);
bool RestartPending(const std::map<std::string, std::string>& properties);
// How the program's last run ended when it failed, and whether systemd starts it again; empty otherwise.
std::string FailureText(const std::map<std::string, std::string>& properties);
// systemctl show's properties of the unit.
std::map<std::string, std::string> Properties(std::string_view name);

// Writes the unit when its text changed, reloads systemd and enables an automatic service. A unit a package
// ships is only enabled.
void InstallUnit(std::string_view name, const ServiceConfig& config);
// Stops a running service, disables it and removes the unit this layer wrote (a package's unit stays).
void RemoveUnit(std::string_view name);
void ApplyStartType(std::string_view name, uint32_t startType);
ServiceStatus QueryStatus(std::string_view name);
std::string FailureReason(std::string_view name);
void Start(std::string_view name, const ServiceConfig& config);
ServiceStatus Control(std::string_view name, uint32_t control);

}  // namespace qta::svc::systemd

#pragma once
// The service-control layer: services are defined in the hive under "SYSTEM\CurrentControlSet\Services\" +
// name (Type, Start, ImagePath, DisplayName, Description, DependOnService); their run state lives in the run
// folder ($QTA_SCM_RUNDIR, else /run/qta-scm): NAME.status, written atomically by the service, and NAME.sock,
// on which the service's request loop takes control codes. A service whose process is gone reads as stopped.
// Where systemd is the init system the definitions stay in the hive and the run state is systemd's: each
// service is a unit this layer writes (SystemdUnit.h). Every refused call raises ScmError.

#include <string>
#include <string_view>
#include <vector>

#include "platform/service/ServiceTypes.h"

namespace qta::svc {

inline constexpr std::string_view ServicesKey = "SYSTEM\\CurrentControlSet\\Services";

struct ServiceConfig {
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t startType = SERVICE_DEMAND_START;
  std::string binaryPath;  // ImagePath: the program, quoted when it holds spaces, then any arguments
  std::string displayName;
  std::string userName = "LocalSystem";
  std::vector<std::string> dependencies;
};

struct ServiceEntry {
  std::string name;
  std::string displayName;
  ServiceStatus status;
};

// The run folder in use.
std::string RunDir();
std::string StatusFilePath(std::string_view name);
std::string SocketPath(std::string_view name);
std::string ReasonFilePath(std::string_view name);

// Definitions (hive). Create fails with ERROR_SERVICE_EXISTS; the others with ERROR_SERVICE_DOES_NOT_EXIST.
void CreateServiceDefinition(std::string_view name, const ServiceConfig& config);
void DeleteServiceDefinition(std::string_view name);
ServiceConfig QueryServiceConfig(std::string_view name);
void ChangeServiceStartType(std::string_view name, uint32_t startType);
// Every Win32 service of the hive in name order, with its status.
std::vector<ServiceEntry> EnumServices();
// Services whose DependOnService names this one.
std::vector<std::string> EnumDependentServices(std::string_view name);

// Run state: systemd's where it manages the services (SystemdUnit.h), else the run folder's.
ServiceStatus QueryServiceStatus(std::string_view name);
// What the service process last wrote to the run folder (a service under systemd writes it as well).
ServiceStatus QueryRunFolderStatus(std::string_view name);
// Spawns ImagePath detached (new session, standard streams on /dev/null) with StartedByControlFlag appended,
// and records it as start pending.
void StartService(std::string_view name);
// Sends a control code to the running service and returns the status it answers with. The request waits
// behind a task body that is running; past the reply time-out it fails with ERROR_SERVICE_REQUEST_TIMEOUT
// and stays queued.
ServiceStatus ControlService(std::string_view name, uint32_t control);

// Written by the service process itself.
void WriteServiceStatus(std::string_view name, const ServiceStatus& status);
// A service that ends before it could run records why: stopped with ERROR_SERVICE_SPECIFIC_ERROR and
// serviceExitCode, plus a one-line reason that qta-sc query shows until the next start.
void ReportStartFailure(std::string_view name, uint32_t serviceExitCode, std::string_view reason);
// The reason a service's last start failed; empty when it did not fail or it was started since.
std::string StartFailureReason(std::string_view name);

// Whether the process lives (a zombie counts as gone).
bool ProcessAlive(int pid);

// The service database lock: held while the object lives (other lockers get ERROR_SERVICE_DATABASE_LOCKED).
class DatabaseLock {
 public:
  DatabaseLock();
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  int fd_ = -1;
};

// Splits a command line as the ImagePath values stored in the hive are written: blanks separate arguments,
// double quotes group and are removed.
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace qta::svc

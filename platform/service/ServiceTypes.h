#pragma once
// The vocabulary of the service-control layer: states, accepted controls, control codes, start types and the
// status record. The numbers are Windows' own, because the hive's Start values, qta-sc's output and
// administrators' scripts use them.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qta::svc {

// Current state (1 to 7).
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
constexpr uint32_t SERVICE_PAUSED = 7;

// Accepted controls (bits).
constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Control codes sent to a running service.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

// Service types and start types.
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr uint32_t SERVICE_WIN32 = 0x30;
constexpr uint32_t SERVICE_INTERACTIVE_PROCESS = 0x100;
constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_DISABLED = 4;

// Status codes of refused calls.
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
constexpr long ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr long ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr long ERROR_SERVICE_NO_THREAD = 1054;
constexpr long ERROR_SERVICE_DATABASE_LOCKED = 1055;
constexpr long ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr long ERROR_SERVICE_DISABLED = 1058;
constexpr long ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr long ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr long ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr long ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr long ERROR_EXCEPTION_IN_SERVICE = 1064;
constexpr long ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr long ERROR_PROCESS_ABORTED = 1067;
constexpr long ERROR_SERVICE_EXISTS = 1073;
constexpr long ERROR_INVALID_SERVICE_NAME = 1123;

// The status record of one service, as the service last reported it.
struct ServiceStatus {
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t currentState = SERVICE_STOPPED;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  int pid = 0;  // 0 when no process runs the service
};

// A refused call of the service-control layer: the status code and its text ("the system error").
class ScmError : public std::runtime_error {
 public:
  explicit ScmError(long code);
  ScmError(long code, const std::string& detail);
  long code() const { return code_; }

 private:
  long code_;
};

// A short English text for a status code.
std::string ScmErrorText(long code);

// The state's name as administrators read it ("RUNNING", "STOP_PENDING", ...).
std::string StateName(uint32_t state);

}  // namespace qta::svc

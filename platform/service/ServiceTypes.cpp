/*
 * Turns the layer's numbers into English text and builds the exception that carries them. ScmError
 * formats its whole message on construction, through ScmErrorText, so what() needs no later
 * lookup, while code() keeps the bare number for callers that branch on it. StateName is a
 * separate lookup for states and shares nothing with the errors.
 */
#include "platform/service/ServiceTypes.h"

#include <fmt/format.h>

namespace qta::svc {

std::string ScmErrorText(long code) {
  switch (code) {
    case 0: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DEPENDENT_SERVICES_RUNNING:
      return "A stop control has been sent to a service that other running services are dependent on.";
    case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT:
      return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_SERVICE_NO_THREAD: return "A thread could not be created for the service.";
    case ERROR_SERVICE_DATABASE_LOCKED: return "The service database is locked.";
    case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
    case ERROR_SERVICE_DISABLED:
      return "The service cannot be started, either because it is disabled or because it has no enabled "
             "devices associated with it.";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
      return "The service process could not connect to the service controller.";
    case ERROR_EXCEPTION_IN_SERVICE: return "An exception occurred in the service when handling the control request.";
    case ERROR_SERVICE_SPECIFIC_ERROR: return "The service has returned a service-specific error code.";
    case ERROR_PROCESS_ABORTED: return "The process terminated unexpectedly.";
    case ERROR_SERVICE_EXISTS: return "The specified service already exists.";
    case ERROR_INVALID_SERVICE_NAME: return "The name is not valid for a service.";
    // A code without a case still gives a usable text that holds its number: 1234 becomes "Unknown
    // error 1234."
    default: return fmt::format("Unknown error {}.", code);
  }
}

ScmError::ScmError(long code) : ScmError(code, "") {}

// With code 5 and detail "/x" the message reads "System error 5: Access is denied. (/x)"; an empty
// detail leaves out the space and the brackets too. The base class is initialised before code_, so
// the text has to be built from the parameter.
ScmError::ScmError(long code, const std::string& detail)
    : std::runtime_error(
          fmt::format("System error {}: {}{}", code, ScmErrorText(code), detail.empty() ? "" : " (" + detail + ")")),
      code_(code) {}

// A number outside 1 to 7 gives "UNKNOWN" instead of an error, so that any status record can be
// printed.
std::string StateName(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

}  // namespace qta::svc

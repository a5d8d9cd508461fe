#pragma once
// The parameter text of qta-sc create: "key= value" (two arguments) or "key=value" (one), keys in any letter
// case, read into a service definition.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/service/ServiceControl.h"

namespace qta::sctool {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The options from args[from] on, keys in lower case; raises UsageError for a malformed one.
std::map<std::string, std::string> ParseOptions(const std::vector<std::string>& args, size_t from);
// The definition the options describe; raises UsageError for an unknown option or value, or without binPath=.
svc::ServiceConfig ConfigFrom(const std::map<std::string, std::string>& options);

}  // namespace qta::sctool

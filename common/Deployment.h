#pragma once
// The deployment settings that are not in the hive: qta-deployment.ini, found at $QTA_DEPLOYMENT, else beside
// the running program, else /etc/qta/qta-deployment.ini. A missing file or value is an error naming both.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qta {

class DeploymentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace deployment {

// The file in use; raises DeploymentError when none of the three places has one.
std::string FilePath();

// [section] key; raises DeploymentError("<file>: missing [section] key") when absent or empty.
std::string Get(std::string_view section, std::string_view key);
// The same, but nothing when absent (for optional settings such as a CA file).
std::optional<std::string> Find(std::string_view section, std::string_view key);

}  // namespace deployment
}  // namespace qta

#pragma once
// The commands of qta-reg. Each writes its output to out and raises UsageError (exit 2), BadValue (exit 2),
// ToolError (exit 1) or the library's own errors (exit 1).

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qta::regtool {

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

extern const char* const kUsage;

// args are the arguments after the program name.
void RunCommand(const std::vector<std::string>& args, std::ostream& out);

}  // namespace qta::regtool

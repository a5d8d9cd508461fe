// qta-reg: the settings hive from the command line: get, set, delete, export and import of values.
#include <iostream>

#include "platform/shell/CodePage.h"
#include "tools/qta-reg/Commands.h"
#include "tools/qta-reg/ValueText.h"

// Turns the outcome of RunCommand into the exit status: 0 for success, 2 for a command line or
// value in the wrong form, 1 for a failure while working.
int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help and version count only as the sole argument; with anything after them they go to
  // RunCommand, which rejects them as unknown commands.
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
    std::cout << qta::regtool::kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "qta-reg " << QTA_VERSION << "\n";
    return 0;
  }
  try {
    qta::regtool::RunCommand(args, std::cout);
    // The handler for std::exception has to stay last, because it would also catch the two types
    // above it. Only a UsageError brings the usage text.
    return 0;
  } catch (const qta::regtool::UsageError& e) {
    std::cerr << "qta-reg: " << e.what() << "\n" << qta::regtool::kUsage;
    return 2;
  } catch (const qta::regtool::BadValue& e) {
    std::cerr << "qta-reg: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "qta-reg: " << e.what() << "\n";
    return 1;
  }
}

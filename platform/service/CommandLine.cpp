/*
 * Splits the text in one pass; a quote toggles grouping and begins an argument, so a"b c"d gives
 * the single argument ab cd, "" gives one empty argument, and an unclosed quote runs to the end.
 */
#include "platform/service/ServiceControl.h"

namespace qta::svc {

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) args.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(current);
  return args;
}

}  // namespace qta::svc

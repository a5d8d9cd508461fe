/*
 * Turns the arguments of a create command into a service definition in two steps. ParseOptions
 * only splits them into keys and values, joining a key with the argument after it where needed;
 * ConfigFrom then gives the keys their meaning and rejects unknown ones. The map between them
 * holds lower-case keys, which ConfigFrom relies on when it compares names. Errors in either step
 * are UsageErrors that quote the offending text.
 */
#include "tools/qta-sc/Options.h"

#include "common/Text.h"

namespace qta::sctool {

std::map<std::string, std::string> ParseOptions(const std::vector<std::string>& args, size_t from) {
  std::map<std::string, std::string> options;
  for (size_t i = from; i < args.size(); ++i) {
    // Splits at the first '=' only, so a value may contain more of them: "binPath=/opt/a --x=1"
    // has the value "/opt/a --x=1".
    const auto eq = args[i].find('=');
    if (eq == std::string::npos) throw UsageError("expected KEY= VALUE, got \"" + args[i] + "\"");
    const std::string key = text::Lower(args[i].substr(0, eq));
    std::string value = args[i].substr(eq + 1);
    // Nothing after the '=' means the two-argument form, so the next argument is taken as the
    // value whatever it looks like, and ++i keeps the loop from reading it as an option.
    if (value.empty()) {
      if (i + 1 >= args.size()) throw UsageError("no value after \"" + args[i] + "\"");
      value = args[++i];
    }
    // An option given twice keeps its last value.
    options[key] = value;
  }
  return options;
}

namespace {

// Compares without regard to letter case, while the error quotes the text as the user typed it.
uint32_t StartType(const std::string& given) {
  const std::string value = text::Lower(given);
  if (value == "auto") return svc::SERVICE_AUTO_START;
  if (value == "demand") return svc::SERVICE_DEMAND_START;
  if (value == "disabled") return svc::SERVICE_DISABLED;
  throw UsageError("start= takes auto, demand or disabled, not \"" + given + "\"");
}

}  // namespace

svc::ServiceConfig ConfigFrom(const std::map<std::string, std::string>& options) {
  // Options left out keep the defaults of ServiceConfig. The map yields the keys in alphabetical
  // order, not as typed, so no branch may depend on an earlier one.
  svc::ServiceConfig config;
  for (const auto& [key, value] : options) {
    if (key == "binpath") {
      // A value with a space is quoted as a whole: /opt/my app/svc becomes "/opt/my app/svc". To
      // add program arguments, the caller quotes the path, and a value that starts with a quote is
      // left alone. front() is reached only after a space was found, so the value is not empty
      // there.
      config.binaryPath = value.find(' ') != std::string::npos && value.front() != '"' ? "\"" + value + "\"" : value;
    } else if (key == "start") {
      config.startType = StartType(value);
    } else if (key == "displayname") {
      config.displayName = value;
    } else if (key == "obj") {
      config.userName = value;
    } else if (key == "depend") {
      size_t start = 0;
      // "A/B" adds A, moves start to 2, then adds B and stops. Empty parts are dropped, so "A//B"
      // and "A/" add no blank names. For "A/" start equals the size, which substr still accepts.
      while (start <= value.size()) {
        const auto slash = value.find('/', start);
        const std::string one = value.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!one.empty()) config.dependencies.push_back(one);
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    } else if (key == "type") {
      const std::string type = text::Lower(value);
      if (type == "own") config.serviceType = svc::SERVICE_WIN32_OWN_PROCESS;
      else if (type == "share") config.serviceType = svc::SERVICE_WIN32_SHARE_PROCESS;
      else throw UsageError("type= takes own or share, not \"" + value + "\"");
    } else {
      throw UsageError("unknown option \"" + key + "=\"");
    }
  }
  // Tested after the loop so that it covers both a missing binPath and one given with an empty
  // value.
  if (config.binaryPath.empty()) throw UsageError("create needs binPath=");
  return config;
}

}  // namespace qta::sctool

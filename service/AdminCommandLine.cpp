/*
 * Turns the words of an administrator's command into one call of the status or refused-punch
 * functions and returns that call's exit status. Dispatch picks the command and tells ParseOptions
 * which options it takes; Choice then checks the combination and builds the selection for a
 * requeue or dismissal. Mistakes on the way are thrown as exceptions, which RunAdminCommand turns
 * into a message and exit status 2.
 */
#include "service/AdminCommandLine.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "service/RefusedCommand.h"
#include "service/StatusReport.h"

namespace qta {
namespace {

// Derives from std::invalid_argument so that the single handler in RunAdminCommand catches it.
class CommandLineError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The options after a command: flags, and options with one value ("--since DATE" or "--since=DATE").
struct Options {
  bool json = false, all = false, includeUnknown = false, dismissed = false;
  std::optional<std::string> since, id;
};

// Which options a command takes.
struct Allowed {
  bool json = false, choice = false, since = false, includeUnknown = false, dismissed = false;
};

// Reads the words from index first on. An option the command does not take, a flag given a value
// and a second --since or --id all fall through to the same "unexpected" error; a repeated flag is
// harmless.
Options ParseOptions(const std::vector<std::string>& args, size_t first, const Allowed& allowed) {
  Options options;
  for (size_t i = first; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Prefers the value after "=", even an empty one; otherwise it consumes the next word by
    // advancing the loop's own index, so call it at most once per option.
    const auto takeValue = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= args.size()) throw CommandLineError(name + " needs a value");
      return args[++i];
    };
    if (name == "--json" && allowed.json && !value) {
      options.json = true;
    } else if (name == "--all" && allowed.choice && !value) {
      options.all = true;
    } else if (name == "--include-unknown" && allowed.includeUnknown && !value) {
      options.includeUnknown = true;
    } else if (name == "--dismissed" && allowed.dismissed && !value) {
      options.dismissed = true;
    } else if (name == "--since" && allowed.since && !options.since) {
      options.since = refused::SinceBound(takeValue());
    } else if (name == "--id" && allowed.choice && !options.id) {
      options.id = takeValue();
    } else {
      throw CommandLineError("unexpected \"" + args[i] + "\"");
    }
  }
  return options;
}

long long RefusedId(const std::string& text) {
  long long id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first character that is not a digit, so the end check is what refuses
  // "12x", which would otherwise pass as 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || id < 1)
    throw CommandLineError("\"" + text + "\" is not a refused punch id (the first column of refused list)");
  return id;
}

// The punches a requeue or a dismissal takes: exactly one of --all, --since and --id.
TdmDDBB::RefusedChoice Choice(const Options& options, const std::string& command) {
  if (static_cast<int>(options.all) + static_cast<int>(options.since.has_value()) +
          static_cast<int>(options.id.has_value()) !=
      1)
    throw CommandLineError("refused " + command + " needs one of --all, --since DATE or --id ID");
  // With --all neither branch below applies and the choice keeps its default kind.
  TdmDDBB::RefusedChoice choice;
  if (options.since) {
    choice.kind = TdmDDBB::RefusedChoice::Kind::Since;
    choice.since = *options.since;
  } else if (options.id) {
    choice.kind = TdmDDBB::RefusedChoice::Kind::Id;
    choice.id = RefusedId(*options.id);
  }
  choice.includeUnknown = options.includeUnknown;
  return choice;
}

// Needs a first word that IsAdminCommand accepts: whatever is not "status" is handled as "refused"
// without another check.
int Dispatch(const std::vector<std::string>& args) {
  if (args[0] == "status") return status::RunStatus(ParseOptions(args, 1, {.json = true}).json);
  constexpr const char* Needs = "refused needs list, requeue or dismiss";
  if (args.size() < 2) throw CommandLineError(Needs);
  if (args[1] == "list") {
    const Options options = ParseOptions(args, 2, {.json = true, .since = true, .dismissed = true});
    if (options.dismissed && options.since) throw CommandLineError("refused list --dismissed takes no --since");
    return refused::RunList(options.since.value_or(""), options.json, options.dismissed);
  }
  if (args[1] == "requeue")
    return refused::RunRequeue(
        Choice(ParseOptions(args, 2, {.choice = true, .since = true, .includeUnknown = true}), args[1]));
  // Dismiss does not allow --include-unknown, so ParseOptions refuses it here although requeue
  // takes it.
  if (args[1] == "dismiss")
    return refused::RunDismiss(Choice(ParseOptions(args, 2, {.choice = true, .since = true}), args[1]));
  throw CommandLineError(std::string(Needs) + ", not \"" + args[1] + "\"");
}

}  // namespace

bool IsAdminCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "status" || args[0] == "refused");
}

// Only std::invalid_argument becomes exit status 2, also when the command itself throws it; other
// exceptions reach the caller.
int RunAdminCommand(const std::vector<std::string>& args) {
  try {
    return Dispatch(args);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "QTA_TALVORA %s: %s (QTA_TALVORA --help)\n", args[0].c_str(), e.what());
    return 2;
  }
}

}  // namespace qta

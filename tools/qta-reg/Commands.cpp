/*
 * Carries out one qta-reg command line against the settings hive. RunCommand picks the command by
 * its first argument; text becomes typed bytes in ParseValue, travels through a HiveFolder opened
 * for that one command, and comes back as text through ShowValue. Input is checked before a folder
 * is opened for writing, so a bad value changes nothing. Storing a secret is followed by recording
 * a key check value in the same folder, which a later get --reveal uses to recognise a wrong
 * deployment key. Results go to the given stream, while prompts and warnings go to standard error.
 */
#include "tools/qta-reg/Commands.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <string_view>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "common/StoredSecret.h"

#include "tools/qta-reg/HiveFolder.h"
#include "tools/qta-reg/ValueText.h"

namespace qta::regtool {

// main prints this on standard output for --help and on standard error after a UsageError. The
// extern declaration in Commands.h gives the constant external linkage; without it a const at
// namespace scope would be private to this source file.
const char* const kUsage =
    "usage: qta-reg set FOLDER NAME TYPE VALUE   TYPE: sz, expand_sz, dword, binary (hex), datetime (ISO 8601\n"
    "                                            local), secret (scrambled with the deployment key)\n"
    "       qta-reg set FOLDER NAME secret        reads the secret from standard input (asked for without echo on\n"
    "                                            a terminal), so that it never shows in the process list\n"
    "       qta-reg get FOLDER NAME [--reveal]    --reveal shows a secret decoded\n"
    "       qta-reg del FOLDER NAME\n"
    "       qta-reg list FOLDER\n"
    "       qta-reg import FILE                   lines FOLDER<TAB>NAME<TAB>TYPE<TAB>VALUE, # comments\n"
    "       qta-reg keys                          the names the product knows: name, type, default, meaning\n"
    "       qta-reg backup FILE                   a consistent copy of the whole hive into FILE (mode 0600)\n"
    "       qta-reg --help | --version\n"
    "FOLDER is a settings folder such as QTA_TALVORA_CONF; the hive is $QTA_REGISTRY or /var/lib/qta/hklm.db.\n";

namespace {

// One checked line of an import file. The value is already in its stored form, and type keeps the
// type name as written, because a secret and an sz can no longer be told apart by the stored type.
struct ImportLine {
  int number;
  std::string folder, name, type;
  StoredValue value;
};

// The count includes the command itself: "get FOLDER NAME" is 3. The commands index args without
// further tests, so this has to run before they do.
void Expect(const std::vector<std::string>& args, size_t count, const char* command) {
  if (args.size() != count) throw UsageError(std::string("wrong number of arguments for ") + command);
}

// One line of standard input without its line break; on a terminal the line is asked for and not echoed.
std::string SecretFromInput() {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  // The prompt goes to standard error so that redirected output stays free of it. TCSAFLUSH also
  // drops whatever was typed before echo was switched off.
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::cerr << "secret: " << std::flush;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string line;
  // The result is kept rather than tested at once, so that the terminal gets its echo back before
  // an exception leaves the function.
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  // Only end of input without any character counts as no secret. An empty line is accepted and
  // gives an empty secret, and a last line without a line break is read normally.
  if (!read) throw UsageError("no secret on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Set(const std::vector<std::string>& args) {
  // Four arguments with the type secret mean that the value comes from standard input: "set F N
  // secret" has 4, "set F N secret abc" has 5. For other types a missing value is an error.
  const bool fromInput = args.size() == 4 && args[3] == "secret";
  if (!fromInput) Expect(args, 5, "set");
  // Parsed before the folder is opened, because opening for writing creates a missing folder and a
  // rejected value should not leave an empty one behind.
  StoredValue value = ParseValue(args[3], fromInput ? SecretFromInput() : args[4]);
  HiveFolder(args[1], HiveFolder::Access::Write).Set(args[2], value);
}

// A wrong key may decode a secret into other text without failing: the folder's key check value tells.
void RefuseUnreadableSecret(const HiveFolder& folder, const std::string& name, const std::string& clear) {
  // Builds the error without throwing it, so that both tests below report the same text. The
  // parameter called name receives the folder name from Get, which is what the message needs.
  const auto unreadable = [&] {
    return ToolError("the deployment key (" + deployment::FilePath() + ", [crypt] key) is not the one the secrets of " +
                     name + " were stored with");
  };
  if (clear == TCrypt::FailureMarker()) throw unreadable();
  StoredValue check;
  try {
    check = folder.Get(keys::CryptCheck);
  } catch (const ToolError&) {
    return;  // no key check recorded (secrets stored by an older version)
  }
  // The check value is itself stored as a secret, so it is decoded with reveal set and compared
  // with the known plain text. Another result means that the current key is not the one used for
  // storing.
  if (ShowValue(keys::CryptCheck, check, true).text != TCrypt::KeyCheckText) throw unreadable();
}

// args is a copy because --reveal is taken out of it. The flag may thus stand before or after the
// other arguments: "get F N --reveal" shrinks from 4 arguments to the 3 that Expect wants.
void Get(std::vector<std::string> args, std::ostream& out) {
  auto reveal = std::find(args.begin(), args.end(), "--reveal");
  bool revealed = reveal != args.end();
  if (revealed) args.erase(reveal);
  Expect(args, 3, "get");
  const HiveFolder folder(args[1], HiveFolder::Access::Read);
  StoredValue value = folder.Get(args[2]);
  const std::string text = ShowValue(args[2], value, revealed).text;
  // Runs before the output, so text decoded with a wrong key is never printed as if it were the
  // secret.
  if (revealed) RefuseUnreadableSecret(folder, args[1], text);
  out << text << '\n';
}

void Del(const std::vector<std::string>& args) {
  Expect(args, 3, "del");
  HiveFolder(args[1], HiveFolder::Access::Write).Delete(args[2]);
}

void List(const std::vector<std::string>& args, std::ostream& out) {
  Expect(args, 2, "list");
  // List returns copies of the values, so the loop does not depend on how long the temporary
  // folder object stays open. Reveal is off, so secrets are listed in their scrambled form.
  for (const auto& [name, value] : HiveFolder(args[1], HiveFolder::Access::Read).List()) {
    ShownValue shown = ShowValue(name, value, false);
    out << name << '\t' << shown.type << '\t' << shown.text << '\n';
  }
}

// The first secret stored in a folder also stores the key check value, so that "QTA_TALVORA check" can tell a
// deployment key that is not the one the secrets were scrambled with.
void RecordKeyCheckOf(const std::string& folder, const std::string& type) {
  if (type != "secret") return;
  TAPIRegistry settings(folder, true);
  qta::RecordKeyCheck(settings);
}

// Reads and checks every line before anything is written, so that a bad line leaves the hive untouched.
std::vector<ImportLine> ReadImportFile(const std::string& file) {
  // Lines are numbered from 1, and skipped blank and comment lines count too, so the number in a
  // message matches what an editor shows.
  std::ifstream in(file);
  if (!in) throw ToolError("cannot read " + file);
  std::vector<ImportLine> lines;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Leading blanks matter only for finding empty and comment lines. They are not removed from
    // the fields, so a space before the folder becomes part of its name.
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto fail = [&](const std::string& why) { throw ToolError(file + ":" + std::to_string(number) + ": " + why); };
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at the first three tabs only. The rest of the line is the value, so it may contain
    // tabs: after FOLDER, NAME and sz, the text "x<TAB>y" is stored whole.
    while (fields.size() < 3) {
      size_t tab = line.find('\t', start);
      if (tab == std::string::npos) fail("expected FOLDER<TAB>NAME<TAB>TYPE<TAB>VALUE");
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields[0].empty() || fields[1].empty()) fail("the folder and the name must not be empty");
    try {
      lines.push_back({number, fields[0], fields[1], fields[2], ParseValue(fields[2], line.substr(start))});
    } catch (const BadValue& e) {
      fail(e.what());
    }
  }
  return lines;
}

void Import(const std::vector<std::string>& args) {
  Expect(args, 2, "import");
  std::vector<ImportLine> lines = ReadImportFile(args[1]);
  // Groups the lines so that each folder is opened once. The pointers stay valid because lines is
  // not changed after this. Entries of a folder keep their file order, so of two lines with the
  // same name the later one is written last.
  std::map<std::string, std::vector<const ImportLine*>> byFolder;
  for (const ImportLine& line : lines) byFolder[line.folder].push_back(&line);
  for (const auto& [folder, entries] : byFolder) {
    HiveFolder open(folder, HiveFolder::Access::Write);
    for (const ImportLine* line : entries) open.Set(line->name, line->value);
  }
  // A second pass, after the loop above has closed its folders, since RecordKeyCheckOf opens the
  // folder again by its own means.
  for (const ImportLine& line : lines) RecordKeyCheckOf(line.folder, line.type);
}

void Keys(const std::vector<std::string>& args, std::ostream& out) {
  Expect(args, 1, "keys");
  out << "NAME\tTYPE\tDEFAULT\tMEANING\n";
  for (const keys::KeyInfo& info : keys::Catalogue()) {
    // A name without a default shows "-", which keeps the column filled and sets it apart from a
    // default of 0.
    const std::string byDefault = info.defaultValue ? std::to_string(*info.defaultValue) : "-";
    std::string type(keys::RegToolType(info.form));
    if (info.form == keys::Form::Boolean) type += " 0/1";
    out << info.pattern << '\t' << type << '\t' << byDefault << '\t' << info.meaning << '\n';
  }
}

// A name the catalogue does not know is still stored (other programs keep values of their own), but a typo
// would otherwise be read by nobody without a word.
void WarnUnknownName(const std::string& name) {
  if (keys::Find(name) == nullptr)
    std::cerr << "qta-reg: warning: \"" << name << "\" is not a name the product reads (see qta-reg keys)\n";
}

}  // namespace

void RunCommand(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& command = args[0];
  if (command == "set") {
    // Set comes first because it checks the argument count, which makes args[1] to args[3] valid
    // for the two calls after it. The warning comes last and does not undo the stored value.
    Set(args);
    RecordKeyCheckOf(args[1], args[3]);
    return WarnUnknownName(args[2]);
  }
  if (command == "get") return Get(args, out);
  if (command == "del") return Del(args);
  if (command == "list") return List(args, out);
  if (command == "import") return Import(args);
  if (command == "keys") return Keys(args, out);
  if (command == "backup") {
    Expect(args, 2, "backup");
    // The registry call reports failure by status, not by exception, so the status is turned into
    // a ToolError here.
    if (const reg::LSTATUS status = reg::RegBackupHive(args[1]); status != reg::ERROR_SUCCESS)
      throw ToolError("cannot copy the hive into " + args[1] + ": " + reg::RegErrorText(status));
    return;
  }
  throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace qta::regtool

/*
 * Drives the service through child processes and judges it by exit codes, output and log files.
 * The constructor installs it, settings then go in through Set, Import or SetSchedules, Run
 * performs a task, and the log methods read what it wrote. The child processes inherit the
 * variables that the TestEnvironment member sets, which is how they share one registry and one run
 * folder.
 */
#include "tests/support/ServiceSandbox.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qta::test {
namespace fs = std::filesystem;

namespace {

// A hard link where the file system allows it, else a copy.
void Place(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Records a failure with both outputs but does not stop the caller, so the test goes on after a
// failed step.
void ExpectSuccess(const ProcessResult& result, std::string_view what) {
  EXPECT_EQ(result.exitCode, 0) << what << "\nstdout: " << result.out << "\nstderr: " << result.err;
}

std::string Today() { return LocalTimeText("%Y%m%d"); }

}  // namespace

// env_ is declared before folder_, so the temporary folder and the environment variables are in
// place before the files are placed and /install runs.
ServiceSandbox::ServiceSandbox() : folder_(env_.dir().file("service") + "/") {
  fs::create_directories(folder_);
  Place(BinPath("QTA_TALVORA"), program());
  if (fs::exists(BinPath("libFaceId.so"))) Place(BinPath("libFaceId.so"), folder_ + "libFaceId.so");
  ExpectSuccess(RunProcess({program(), "/install"}), "QTA_TALVORA /install");
}

ServiceSandbox::~ServiceSandbox() {
  const std::string out = Sc({"query", std::string(ServiceName)}).out;
  const auto at = out.find("PID                : ");
  // The label is 21 characters long, so the number starts right after it. No label, or a PID of 0,
  // skips the kill; kill with 0 would signal the test's own process group.
  const int pid = at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 21);
  if (pid > 0) ::kill(pid, SIGKILL);
}

void ServiceSandbox::Set(std::string_view folder, std::string_view name, std::string_view type,
                         std::string_view value) {
  ExpectSuccess(RunProcess({BinPath("qta-reg"), "set", std::string(folder), std::string(name), std::string(type),
                            std::string(value)}),
                "qta-reg set " + std::string(name));
}

// All lines go in with one program run. The file keeps its name, so a later Import overwrites it.
void ServiceSandbox::Import(const std::vector<std::string>& lines) {
  const std::string file = env_.dir().file("import.txt");
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  WriteFile(file, text);
  ExpectSuccess(RunProcess({BinPath("qta-reg"), "import", file}), "qta-reg import");
}

std::string ServiceSandbox::Get(std::string_view folder, std::string_view name) {
  const auto result = RunProcess({BinPath("qta-reg"), "get", std::string(folder), std::string(name)});
  // Only line breaks at the end are cut; those inside the value stay.
  std::string out = result.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void ServiceSandbox::SetSchedules(int startMinute, int repetitions) {
  const std::string folder(SettingsFolder);
  const std::vector<std::pair<std::string, std::string>> tasks = {{"refresh-punch", "Refresh punch"},
                                                                  {"refresh-users", "Refresh users"}};
  std::vector<std::string> lines;
  // Each task gives three lines, six in one import. With the defaults one of them is
  // QTA_TALVORA_CONF, refresh-punch-timer-periodically-repetitions, dword and 30, separated by
  // tabs.
  for (const auto& [task, description] : tasks) {
    lines.push_back(folder + "\t" + task + "-timer-periodically-start-time\tdword\t" + std::to_string(startMinute));
    lines.push_back(folder + "\t" + task + "-timer-periodically-repetitions\tdword\t" + std::to_string(repetitions));
    lines.push_back(folder + "\t" + task + "-timer-periodically-descripcio\tsz\t" + description);
  }
  Import(lines);
}

ProcessResult ServiceSandbox::Run(std::string_view task, const std::map<std::string, std::string>& extraEnv) {
  return RunProcess({program(), "run", std::string(task)}, extraEnv);
}

ProcessResult ServiceSandbox::Sc(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinPath("qta-sc")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

// The date is taken at each call, so after midnight the path names the new day's file.
std::string ServiceSandbox::LogPath() const { return folder_ + "logs/log_" + Today() + ".log"; }

std::string ServiceSandbox::ErrorPath() const { return folder_ + "logs/error_" + Today() + ".log"; }

std::vector<std::string> ServiceSandbox::LogTexts() const {
  std::vector<std::string> texts;
  const std::string log = Log();
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // A last line without a line break runs to the end of the text; start then lies beyond the
    // size and the loop ends.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first " - " splits the line, so "date time - a - b" gives "a - b".
    if (const size_t dash = line.find(" - "); dash != std::string::npos) texts.push_back(line.substr(dash + 3));
    start = end + 1;
  }
  return texts;
}

}  // namespace qta::test

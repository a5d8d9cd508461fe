/*
 * Finds, parses and caches the deployment file. Find and Get ask FilePath for the file at every
 * call, take its values through ParseCached and look up a lower-case section and key. The cache is
 * shared by all threads under one mutex, and each caller gets its own copy of the values. Problems
 * with the file surface as DeploymentError.
 */
#include "common/Deployment.h"
#include "common/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace qta::deployment {
namespace {

constexpr const char* kFileName = "qta-deployment.ini";
constexpr const char* kSystemFile = "/etc/qta/qta-deployment.ini";

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Keeps the trailing slash, so a file name can be appended directly. If the link cannot be read
// the result is empty, and FilePath then tries the bare name in the working directory.
std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  // readlink writes no terminating zero, so the returned length sets the end.
  std::string path(buffer.data(), static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

std::string Label(std::string_view section, std::string_view key) {
  return "[" + std::string(section) + "] " + std::string(key);
}

// "section\nkey" (lower case) -> value; a later line wins over an earlier one.
using Values = std::map<std::string, std::string>;

// One malformed line rejects the whole file. Comment marks count only at the start of a line;
// after a value they belong to it.
Values Parse(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw DeploymentError(path + ": cannot be read: " + std::strerror(errno));
  Values values;
  std::string line, section;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = text::Trim(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    if (text.front() == '[') {
      if (text.back() != ']') throw DeploymentError(path + ":" + std::to_string(number) + ": unclosed section name");
      section = text::Lower(text::Trim(text.substr(1, text.size() - 2)));
      continue;
    }
    size_t equals = text.find('=');
    if (equals == std::string_view::npos || text::Trim(text.substr(0, equals)).empty()) {
      throw DeploymentError(path + ":" + std::to_string(number) + ": expected \"key = value\" or \"[section]\"");
    }
    const std::string key = text::Lower(text::Trim(text.substr(0, equals)));
    // Only the first equals sign splits, so "key = a=b" stores "a=b". The joining newline cannot
    // occur inside a line, which keeps section and key apart.
    values[section + "\n" + key] = std::string(text::Trim(text.substr(equals + 1)));
  }
  return values;
}

// Callers read settings per call (a Factorial call, a heartbeat); the file is parsed again only when it
// changed, so an edit still takes effect at the next read.
Values ParseCached(const std::string& path) {
  struct stat info {};
  // With no stamp to compare, the cache is bypassed and Parse reports a file it cannot open.
  if (::stat(path.c_str(), &info) != 0) return Parse(path);
  // The inode is part of the stamp so that a file replaced by renaming another over it is noticed
  // even at equal size and time.
  auto stamp = std::make_tuple(info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  static std::mutex mutex;
  static std::map<std::string, std::pair<decltype(stamp), Values>> cache;
  std::lock_guard lock(mutex);
  auto found = cache.find(path);
  if (found == cache.end() || found->second.first != stamp) {
    // Parse runs before the map is touched: if it raises, the old entry stays under its old stamp
    // and the next call parses again.
    found = cache.insert_or_assign(path, std::make_pair(stamp, Parse(path))).first;
  }
  return found->second.second;
}

}  // namespace

std::string FilePath() {
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv("QTA_DEPLOYMENT"); env && *env) {
    // Named explicitly: a missing file is an error, never a quiet fall-back to another file.
    if (!Exists(env))
      throw DeploymentError(std::string(env) + ": the deployment file named by QTA_DEPLOYMENT does not exist");
    return env;
  }
  std::string beside = ProgramFolder() + kFileName;
  if (Exists(beside)) return beside;
  if (Exists(kSystemFile)) return kSystemFile;
  throw DeploymentError(std::string(kFileName) + " not found: QTA_DEPLOYMENT is not set and neither " + beside +
                        " nor " + kSystemFile + " exists");
}

// Even an optional setting needs a deployment file: FilePath raises when there is none. An empty
// value counts as absent.
std::optional<std::string> Find(std::string_view section, std::string_view key) {
  Values values = ParseCached(FilePath());
  auto found = values.find(text::Lower(section) + "\n" + text::Lower(key));
  if (found == values.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::string Get(std::string_view section, std::string_view key) {
  std::optional<std::string> value = Find(section, key);
  if (!value) throw DeploymentError(FilePath() + ": missing " + Label(section, key));
  return *value;
}

}  // namespace qta::deployment

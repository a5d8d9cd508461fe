#include "platform/service/SystemdUnit.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/service/ServiceFolders.h"

namespace qta::svc {
namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// A path from the environment as the unit must name it: absolute (the unit runs in "/").
std::optional<std::string> EnvPath(const char* name) {
  const char* value = Env(name);
  if (!value) return std::nullopt;
  return std::filesystem::absolute(value).lexically_normal().string();
}

// systemd expands "%" specifiers in almost every setting.
std::string EscapeSpecifiers(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// One word of a command line or path list, quoted as systemd unquotes it; "$" is literal only in a command line.
std::string Quoted(std::string_view word, bool commandLine) {
  std::string out = "\"";
  for (char c : EscapeSpecifiers(word)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '$' && commandLine) out += '$';
    out += c;
  }
  return out + "\"";
}

void RefuseLineBreaks(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos)
    throw ScmError(ERROR_INVALID_PARAMETER, "line break in \"" + std::string(text) + "\"");
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

bool Under(const std::string& path, std::initializer_list<std::string_view> roots) {
  for (const auto root : roots)
    if (path.starts_with(root)) return true;
  return false;
}

// What the program reads or writes outside the folders systemd gives it.
struct Paths {
  std::vector<std::string> writable;
  std::vector<std::string> readable;
};

Paths NeededPaths(const std::string& programFolder) {
  Paths paths;
  if (!IsSystemInstall(programFolder)) paths.writable.push_back(programFolder);
  if (const auto hive = EnvPath("QTA_REGISTRY"); hive && FolderOf(*hive) != SystemStateFolder)
    paths.writable.push_back(FolderOf(*hive));
  if (const auto run = EnvPath("QTA_SCM_RUNDIR")) paths.writable.push_back(*run + "/");
  if (const auto deployment = EnvPath("QTA_DEPLOYMENT")) paths.readable.push_back(*deployment);
  return paths;
}

}  // namespace

bool SystemdManages() {
  if (const char* forced = Env("QTA_SYSTEMD")) return std::string_view(forced) == "1";
  if (Env("QTA_SCM_RUNDIR")) return false;
  struct stat info {};
  return ::stat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UnitDir() {
  const char* dir = Env("QTA_SYSTEMD_UNIT_DIR");
  return dir ? dir : "/etc/systemd/system";
}

std::string UnitName(std::string_view name) {
  const bool valid = !name.empty() && name.size() <= 200 &&
                     name.find_first_not_of(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                         "0123456789:_.-") == std::string_view::npos;
  if (!valid) throw ScmError(ERROR_INVALID_SERVICE_NAME, std::string(name));
  return std::string(name) + ".service";
}

std::string UnitFilePath(std::string_view name) { return UnitDir() + "/" + UnitName(name); }

std::string PackageUnitDir() {
  const char* dir = Env("QTA_SYSTEMD_PACKAGE_UNIT_DIR");
  return dir ? dir : "/lib/systemd/system";
}

bool PackagedUnit(std::string_view name) {
  std::error_code error;
  return std::filesystem::is_regular_file(PackageUnitDir() + "/" + UnitName(name), error);
}

std::string UnitText(std::string_view name, const ServiceConfig& config) {
  UnitName(name);  // refuses a name systemd would not take
  RefuseLineBreaks(config.binaryPath);
  RefuseLineBreaks(config.displayName);
  std::vector<std::string> args = SplitCommandLine(config.binaryPath);
  if (args.empty() || !args[0].starts_with("/"))
    throw ScmError(ERROR_INVALID_PARAMETER, "ImagePath is not an absolute path: " + config.binaryPath);
  args.emplace_back(StartedBySystemdFlag);
  const std::string programFolder = std::filesystem::path(args[0]).lexically_normal().parent_path().string() + "/";
  const Paths paths = NeededPaths(programFolder);

  std::ostringstream text;
  text << "# Written by the QTA service-control layer from the definition of " << name
       << " in the settings hive; it is rewritten when the service is created or started.\n"
       << "[Unit]\nDescription=" << EscapeSpecifiers(config.displayName.empty() ? name : config.displayName)
       << "\nWants=network-online.target\nAfter=network-online.target";
  for (const auto& dependency : config.dependencies) text << " " << UnitName(dependency);
  text << "\n";
  for (const auto& dependency : config.dependencies) text << "Requires=" << UnitName(dependency) << "\n";

  // The program tells systemd when it runs: a start that fails on its settings fails "systemctl start".
  text << "\n[Service]\nType=notify\nNotifyAccess=main\nExecStart=";
  for (size_t i = 0; i < args.size(); ++i) text << (i ? " " : "") << Quoted(args[i], true);
  // A start that failed on its settings (exit 2) fails again until someone changes them.
  text << "\nRestart=on-failure\nRestartSec=10s\nRestartPreventExitStatus=2\n"
       // A stop waits for the peer call in progress (at most 120 s), never kills it.
       << "TimeoutStopSec=150s\n";
  for (const char* variable : {"QTA_REGISTRY", "QTA_SCM_RUNDIR", "QTA_DEPLOYMENT"}) {
    if (const auto value = EnvPath(variable)) {
      RefuseLineBreaks(*value);
      text << "Environment=" << Quoted(std::string(variable) + "=" + *value, false) << "\n";
    }
  }
  text << "StateDirectory=qta\nStateDirectoryMode=0700\n";
  if (IsSystemInstall(programFolder)) text << "LogsDirectory=qta\nLogsDirectoryMode=0750\n";
  // The status files and control sockets of every service, shared with the command-line tools.
  text << "RuntimeDirectory=qta-scm\nRuntimeDirectoryMode=0755\nRuntimeDirectoryPreserve=yes\n";
  for (const auto& path : paths.writable) {
    RefuseLineBreaks(path);
    text << "ReadWritePaths=-" << Quoted(path, false) << "\n";
  }
  bool homeNeeded = false, tmpNeeded = false;
  for (const auto* list : {&paths.writable, &paths.readable}) {
    for (const auto& path : *list) {
      homeNeeded = homeNeeded || Under(path, {"/home/", "/root/", "/run/user/"});
      tmpNeeded = tmpNeeded || Under(path, {"/tmp/", "/var/tmp/"});
    }
  }
  text << "UMask=0077\nProtectSystem=strict\nProtectHome=" << (homeNeeded ? "read-only" : "yes")
       << "\nPrivateTmp=" << (tmpNeeded ? "no" : "yes")
       << "\nPrivateDevices=yes\nNoNewPrivileges=yes\n"
       // The folders systemd makes are root's own; a program folder or hive elsewhere may belong to someone else,
       // whose files root then writes only with the permission override.
       << "CapabilityBoundingSet=" << (paths.writable.empty() ? "" : "CAP_DAC_OVERRIDE")
       << "\nProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\nProtectControlGroups=yes\n"
          "ProtectClock=yes\nProtectHostname=yes\nProtectProc=invisible\nRestrictSUIDSGID=yes\n"
          "RestrictRealtime=yes\nRestrictNamespaces=yes\nLockPersonality=yes\nMemoryDenyWriteExecute=yes\n"
          "RemoveIPC=yes\nSystemCallArchitectures=native\nSystemCallFilter=@system-service\n"
          "SystemCallErrorNumber=EPERM\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
          "\n[Install]\nWantedBy=multi-user.target\n";
  return text.str();
}

}  // namespace qta::svc

#pragma once
// The application identity and TAPIRegistry, the settings store every read and write of a setting goes
// through. A folder name stands for the hive key "\SYSTEM\CurrentControlSet\Services\" + folder.

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "platform/registry/Registry.h"

namespace qta {

// Which program sets the identity: the service's program name is "QTA_" + code, the settings program's
// carries "_Settings" as well.
enum class AppKind { Service, Settings };

struct AppIdentity {
  std::string AppCode;
  std::string AppTitle;
  std::string AppVersion;
  std::string AppHeader;
  int AppAutoUpgrade = 0;
  std::string AppServiceName;
  std::string AppServiceDisplayName;
  std::string AppProgramName;
  std::string AppSettingsFolder;
  reg::HKEY AppRootKey = nullptr;
  bool AppHasService = false;
};

// Set once at start, read-only afterwards.
void InitAppIdentity(std::string_view appCode, std::string_view appTitle, std::string_view appVersion,
                     std::string_view appHeader, int appAutoUpgrade, AppKind kind = AppKind::Service);
const AppIdentity& App();

// The failure of a settings read or write; what() is the message text.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TAPIRegistry {
 public:
  static constexpr reg::REGSAM AccessMask = 0x2001F;

  // Opens (CanCreate: creates or opens) the folder; raises "Error opening \SYSTEM\CurrentControlSet\Services\"
  // + carpeta when that fails.
  TAPIRegistry(std::string_view carpeta, bool CanCreate);
  ~TAPIRegistry();
  TAPIRegistry(const TAPIRegistry&) = delete;
  TAPIRegistry& operator=(const TAPIRegistry&) = delete;

  // Instance use: the same forms and read rules as the class functions.
  std::string ReadString(std::string_view name);
  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  int ReadInteger(std::string_view name);
  void WriteInteger(std::string_view name, int value);
  bool ReadBool(std::string_view name);
  void WriteBool(std::string_view name, bool value);
  TDateTime ReadDateTime(std::string_view name);
  void WriteDateTime(std::string_view name, TDateTime value);
  [[nodiscard]] bool ValueExists(std::string_view name);
  void DeleteValue(std::string_view name);
  void CloseKey();

  const std::string& CurrentPath() const { return path_; }

  static std::string FolderPath(std::string_view carpeta);

  static std::string GetString(std::string_view carpeta, std::string_view name);
  static void SetString(std::string_view carpeta, std::string_view name, std::string_view value);
  static int GetInteger(std::string_view carpeta, std::string_view name);
  static void SetInteger(std::string_view carpeta, std::string_view name, int value);
  static bool GetBool(std::string_view carpeta, std::string_view name);
  static bool GetBoolExcept(std::string_view carpeta, std::string_view name);
  static void SetBool(std::string_view carpeta, std::string_view name, bool value);
  static void DelValue(std::string_view carpeta, std::string_view name);

  static std::string AddJSONEscapeCodes(std::string_view Name);

 private:
  reg::HKEY key_ = nullptr;
  std::string path_;
};

}  // namespace qta

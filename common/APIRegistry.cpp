/*
 * Keeps the program's identity and stores its settings as typed registry values. InitAppIdentity
 * fills one shared record, which App() exposes and from which each TAPIRegistry takes its root
 * key, so it belongs before the first use of either. An instance holds one open folder until
 * CloseKey or its destructor; the class functions taking a folder name open one for a single call.
 * All reads and writes pass through Read and Write, which turn status codes into RegistryError
 * with the value's name.
 */
#include "common/APIRegistry.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace qta {
namespace {

AppIdentity identity;

using namespace reg;

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The registry's own read and write errors name the value.
[[noreturn]] void ReadFailed(std::string_view name, LSTATUS status) {
  if (status == ERROR_FILE_NOT_FOUND) throw RegistryError("Value " + Quoted(name) + " does not exist");
  throw RegistryError("Failed to get data for " + Quoted(name) + ": " + RegErrorText(status));
}

[[noreturn]] void WrongType(std::string_view name) { throw RegistryError("Invalid data type for " + Quoted(name)); }

[[noreturn]] void WriteFailed(std::string_view name, std::string_view why) {
  throw RegistryError("Failed to set data for " + Quoted(name) + ": " + std::string(why));
}

// A closed key is caught here, before the registry call, so every typed write reports it in the
// same way.
void Write(HKEY key, std::string_view name, uint32_t type, const std::vector<uint8_t>& bytes) {
  if (!key) WriteFailed(name, "the key is closed");
  LSTATUS status = RegSetValueEx(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (status != ERROR_SUCCESS) WriteFailed(name, RegErrorText(status));
}

void WriteText(HKEY key, std::string_view name, uint32_t type, std::string_view value) {
  std::vector<uint8_t> bytes;
  try {
    bytes = Utf8ToRegSz(value);
  } catch (const std::invalid_argument&) {
    WriteFailed(name, "the text is not UTF-8");
  }
  Write(key, name, type, bytes);
}

// Reads the value; false when it does not exist.
bool Read(HKEY key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data) {
  if (!key) ReadFailed(name, ERROR_INVALID_HANDLE);
  LSTATUS status = RegQueryValue(key, name, type, data);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) ReadFailed(name, status);
  return true;
}

// Opens the folder for one class-function call and closes it whatever happens.
template <typename Action>
auto WithFolder(std::string_view carpeta, Action action) {
  // The folder is opened with CanCreate, so even a read creates a missing folder and needs the
  // rights to do so.
  TAPIRegistry folder(carpeta, true);
  return action(folder);
}

}  // namespace

// With the code "ABC" the service is "QTA_ABC_Service" and the folder "QTA_ABC_CONF". Only
// AppProgramName depends on kind, becoming "QTA_ABC_Settings" for the settings program, so both
// programs work on the same folder and service.
void InitAppIdentity(std::string_view appCode, std::string_view appTitle, std::string_view appVersion,
                     std::string_view appHeader, int appAutoUpgrade, AppKind kind) {
  identity.AppCode = appCode;
  identity.AppTitle = appTitle;
  identity.AppVersion = appVersion;
  identity.AppHeader = appHeader;
  identity.AppAutoUpgrade = appAutoUpgrade;
  identity.AppServiceName = "QTA_" + identity.AppCode + "_Service";
  identity.AppServiceDisplayName = "NORVANE-QTA - " + identity.AppTitle;
  identity.AppProgramName = "QTA_" + identity.AppCode + (kind == AppKind::Settings ? "_Settings" : "");
  identity.AppRootKey = HKEY_LOCAL_MACHINE;
  identity.AppHasService = true;
  identity.AppSettingsFolder = "QTA_" + identity.AppCode + "_CONF";
}

// Returns the shared record itself, so a later InitAppIdentity shows through references already
// held.
const AppIdentity& App() { return identity; }

std::string TAPIRegistry::FolderPath(std::string_view carpeta) {
  return "\\SYSTEM\\CurrentControlSet\\Services\\" + std::string(carpeta);
}

TAPIRegistry::TAPIRegistry(std::string_view carpeta, bool CanCreate) : path_(FolderPath(carpeta)) {
  // Before a root key has been set, the folder is looked for under HKEY_LOCAL_MACHINE.
  HKEY root = identity.AppRootKey ? identity.AppRootKey : HKEY_LOCAL_MACHINE;
  LSTATUS status =
      CanCreate ? RegCreateKeyEx(root, path_, AccessMask, &key_) : RegOpenKeyEx(root, path_, AccessMask, &key_);
  if (status != ERROR_SUCCESS) {
    key_ = nullptr;
    throw RegistryError("Error opening " + path_);
  }
}

TAPIRegistry::~TAPIRegistry() { CloseKey(); }

void TAPIRegistry::CloseKey() {
  if (key_) RegCloseKey(key_);
  // Clearing the handle lets the destructor run after an explicit close without closing twice, and
  // makes later reads and writes raise.
  key_ = nullptr;
}

std::string TAPIRegistry::ReadString(std::string_view name) {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  if (!Read(key_, name, &type, &data)) return {};
  // Both string types are accepted, so what WriteExpandString stored can be read back; this
  // function does not expand variables in it.
  if (type != REG_SZ && type != REG_EXPAND_SZ) WrongType(name);
  return RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size()));
}

void TAPIRegistry::WriteString(std::string_view name, std::string_view value) { WriteText(key_, name, REG_SZ, value); }

void TAPIRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  WriteText(key_, name, REG_EXPAND_SZ, value);
}

int TAPIRegistry::ReadInteger(std::string_view name) {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  if (!Read(key_, name, &type, &data)) ReadFailed(name, ERROR_FILE_NOT_FOUND);
  if (type != REG_DWORD || data.size() != 4) WrongType(name);
  // The lowest byte comes first: 2C 01 00 00 gives 0x2C + 0x100 = 300. The last byte is widened to
  // unsigned before the shift, since 0x80 or more would reach the sign bit of an int.
  uint32_t value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  return static_cast<int>(value);
}

void TAPIRegistry::WriteInteger(std::string_view name, int value) {
  auto bits = static_cast<uint32_t>(value);
  Write(key_, name, REG_DWORD,
        {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
         static_cast<uint8_t>(bits >> 24)});
}

bool TAPIRegistry::ReadBool(std::string_view name) { return ReadInteger(name) != 0; }

void TAPIRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

TDateTime TAPIRegistry::ReadDateTime(std::string_view name) {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  if (!Read(key_, name, &type, &data)) ReadFailed(name, ERROR_FILE_NOT_FOUND);
  // The type and the size are checked first, because the loop below reads exactly eight bytes.
  if (type != REG_BINARY || data.size() != sizeof(double)) WrongType(name);
  uint64_t bits = 0;
  // Starting at byte 7 leaves byte 0 lowest, whatever the byte order of the machine. WriteDateTime
  // stores the same layout: 1.5 has the bits 3FF8000000000000 and is kept as six zero bytes, then
  // F8 and 3F.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[i];
  TDateTime value;
  std::memcpy(&value, &bits, sizeof value);
  // A moment no date can name would send every later use of it to a year no peer knows.
  if (!IsValidDateTime(value)) throw RegistryError(Quoted(name) + " is not a date-time from year 1 to 9999");
  return value;
}

void TAPIRegistry::WriteDateTime(std::string_view name, TDateTime value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  Write(key_, name, REG_BINARY, bytes);
}

bool TAPIRegistry::ValueExists(std::string_view name) {
  uint32_t type = REG_NONE;
  return Read(key_, name, &type, nullptr);
}

void TAPIRegistry::DeleteValue(std::string_view name) {
  if (!key_) WriteFailed(name, "the key is closed");
  LSTATUS status = RegDeleteValue(key_, name);
  // Deleting what is not there leaves the store as asked.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    throw RegistryError("Failed to delete " + Quoted(name) + ": " + RegErrorText(status));
  }
}

std::string TAPIRegistry::GetString(std::string_view carpeta, std::string_view name) {
  return WithFolder(carpeta, [&](TAPIRegistry& folder) { return folder.ReadString(name); });
}

void TAPIRegistry::SetString(std::string_view carpeta, std::string_view name, std::string_view value) {
  WithFolder(carpeta, [&](TAPIRegistry& folder) { folder.WriteString(name, value); });
}

int TAPIRegistry::GetInteger(std::string_view carpeta, std::string_view name) {
  return WithFolder(carpeta, [&](TAPIRegistry& folder) {
    // A missing value and one of the wrong type give the same message. The folder is opened
    // outside this block, so a failure to open it keeps its own text.
    try {
      return folder.ReadInteger(name);
    } catch (const RegistryError&) {
      throw RegistryError(Quoted(name) + " integer don't exists.");
    }
  });
}

void TAPIRegistry::SetInteger(std::string_view carpeta, std::string_view name, int value) {
  WithFolder(carpeta, [&](TAPIRegistry& folder) { folder.WriteInteger(name, value); });
}

// Any failure reads as false: a missing value, a wrong type or a folder that cannot be opened. Use
// GetBoolExcept where false must be told apart from unreadable.
bool TAPIRegistry::GetBool(std::string_view carpeta, std::string_view name) {
  try {
    return GetBoolExcept(carpeta, name);
  } catch (const std::exception&) {
    return false;
  }
}

bool TAPIRegistry::GetBoolExcept(std::string_view carpeta, std::string_view name) {
  return WithFolder(carpeta, [&](TAPIRegistry& folder) { return folder.ReadBool(name); });
}

void TAPIRegistry::SetBool(std::string_view carpeta, std::string_view name, bool value) {
  WithFolder(carpeta, [&](TAPIRegistry& folder) { folder.WriteBool(name, value); });
}

void TAPIRegistry::DelValue(std::string_view carpeta, std::string_view name) {
  WithFolder(carpeta, [&](TAPIRegistry& folder) { folder.DeleteValue(name); });
}

// Backslashes are doubled before quotes are escaped; in the other order the backslash put before a
// quote would be doubled too. The two characters \" become \\\", four in all. The result carries
// no surrounding quotes.
std::string TAPIRegistry::AddJSONEscapeCodes(std::string_view Name) {
  std::string doubled;
  for (char c : Name) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string escaped;
  for (char c : doubled) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace qta

// Service definitions: one hive key per service below the services key.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "platform/registry/Registry.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/SystemdControl.h"
#include "platform/service/SystemdUnit.h"

namespace qta::svc {
namespace {

using namespace qta::reg;

constexpr uint32_t REG_MULTI_SZ = 7;

void Check(LSTATUS status, std::string_view what) {
  if (status == ERROR_SUCCESS) return;
  // The registry and the service layer each have a constant of this name; callers of this layer
  // get the service one. Other codes pass through unchanged, with the registry's text added.
  if (status == reg::ERROR_ACCESS_DENIED) throw ScmError(svc::ERROR_ACCESS_DENIED, std::string(what));
  throw ScmError(status, std::string(what) + ": " + RegErrorText(status));
}

struct KeyCloser {
  void operator()(KeyHandle* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<KeyHandle, KeyCloser>;

std::string KeyPath(std::string_view name) {
  // A separator would let a name reach a key further down, so demo is taken and demo\Parameters is
  // refused.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos)
    throw ScmError(ERROR_INVALID_SERVICE_NAME, std::string(name));
  return std::string(ServicesKey) + "\\" + std::string(name);
}

// The service's key; ERROR_SERVICE_DOES_NOT_EXIST when it is missing or defines no Win32 service.
Key OpenService(std::string_view name, REGSAM access) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyPath(name), access, &key);
  // Told apart from other failures so that callers can see a service that is not there.
  if (status == reg::ERROR_FILE_NOT_FOUND) throw ScmError(ERROR_SERVICE_DOES_NOT_EXIST, std::string(name));
  Check(status, name);
  return Key(key);
}

std::optional<uint32_t> ReadDword(HKEY key, std::string_view value) {
  uint32_t type = 0, data = 0, size = sizeof data;
  // A value of another type or length is treated like a missing one, which lets callers fall back
  // to a default.
  if (RegQueryValueEx(key, value, &type, reinterpret_cast<uint8_t*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data)
    return std::nullopt;
  return data;
}

std::vector<uint8_t> ReadBytes(HKEY key, std::string_view value, uint32_t* type) {
  uint32_t size = 0;
  // The first call asks for the size alone, the second fetches the data. A value that is missing,
  // or that fails on the second read, comes back as no bytes.
  if (RegQueryValueEx(key, value, type, nullptr, &size) != ERROR_SUCCESS) return {};
  std::vector<uint8_t> data(size);
  if (RegQueryValueEx(key, value, type, data.data(), &size) != ERROR_SUCCESS) return {};
  data.resize(size);
  return data;
}

std::string ReadText(HKEY key, std::string_view value) {
  uint32_t type = 0;
  const auto data = ReadBytes(key, value, &type);
  // For a missing value the type is still 0, so it reads as empty text.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
  return RegSzToUtf8(data.data(), static_cast<uint32_t>(data.size()));
}

// REG_MULTI_SZ: UTF-16LE texts, each with its null, then one more null.
std::vector<std::string> ReadMultiText(HKEY key, std::string_view value) {
  uint32_t type = 0;
  const auto data = ReadBytes(key, value, &type);
  std::vector<std::string> texts;
  // A plain text value is read as a list of one.
  if (type != REG_MULTI_SZ && type != REG_SZ) return texts;
  size_t start = 0;
  // Steps over whole UTF-16 units, since a zero byte alone is half of most Latin letters. For A
  // and B the bytes are 41 00 00 00 42 00 00 00 00 00: the null at 2 ends the text begun at 0, the
  // null at 6 ends the one begun at 4, and the null at 8 finds nothing since start and adds no
  // entry.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) {
      if (i > start) texts.push_back(RegSzToUtf8(data.data() + start, static_cast<uint32_t>(i - start)));
      start = i + 2;
    }
  }
  return texts;
}

void SetDword(HKEY key, std::string_view name, uint32_t value) {
  Check(RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), sizeof value), name);
}

void SetText(HKEY key, std::string_view name, std::string_view value, uint32_t type = REG_SZ) {
  const auto bytes = Utf8ToRegSz(value);
  Check(RegSetValueEx(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())), name);
}

void SetMultiText(HKEY key, std::string_view name, const std::vector<std::string>& values) {
  std::vector<uint8_t> bytes;
  // Each converted text has to bring its own null, because ReadMultiText finds the ends by it. The
  // two zero bytes added after the loop are the one more null that closes the list.
  for (const auto& value : values) {
    const auto one = Utf8ToRegSz(value);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  bytes.push_back(0);
  bytes.push_back(0);
  Check(RegSetValueEx(key, name, REG_MULTI_SZ, bytes.data(), static_cast<uint32_t>(bytes.size())), name);
}

bool IsWin32Service(HKEY key) {
  const auto type = ReadDword(key, "Type");
  // A key without a Type, or whose Type has none of the Win32 bits, is not a service for this
  // layer.
  return type && (*type & SERVICE_WIN32) != 0;
}

bool SameName(std::string_view a, std::string_view b) {
  // The lengths are compared first, so that equal cannot run past the end of b. The casts matter
  // because toupper is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

void CreateServiceDefinition(std::string_view name, const ServiceConfig& config) {
  const std::string path = KeyPath(name);
  HKEY raw = nullptr;
  uint32_t disposition = 0;
  // The key may already exist without being a service, for example as a settings folder. That is
  // no conflict: RegCreateKeyEx opens an existing key, and the values are added to it.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_READ, &raw) == ERROR_SUCCESS) {
    // Closes the first handle at the end of this block, before raw is used again for the writable
    // one.
    Key existing(raw);
    if (IsWin32Service(raw)) throw ScmError(ERROR_SERVICE_EXISTS, std::string(name));
  }
  Check(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &raw, &disposition), name);
  Key key(raw);
  SetDword(raw, "Type", config.serviceType);
  SetDword(raw, "Start", config.startType);
  SetDword(raw, "ErrorControl", 1);
  SetText(raw, "ImagePath", config.binaryPath, REG_EXPAND_SZ);
  SetText(raw, "DisplayName", config.displayName.empty() ? std::string(name) : config.displayName);
  SetText(raw, "ObjectName", config.userName);
  // With no dependencies the value is left out, and QueryServiceConfig reads its absence as an
  // empty list.
  if (!config.dependencies.empty()) SetMultiText(raw, "DependOnService", config.dependencies);
  if (!SystemdManages()) return;
  try {
    systemd::InstallUnit(name, config);
  } catch (const std::exception&) {
    // No definition without its unit: the hive key goes again.
    key.reset();
    if (RegDeleteTree(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS) {
      // The unit's failure is the one to report.
    }
    throw;
  }
}

void DeleteServiceDefinition(std::string_view name) {
  // Opened only to raise the error for an unknown name before anything is removed. The unnamed
  // result closes the key at the end of the statement, so no handle is held during the delete.
  OpenService(name, KEY_READ);
  // The unit goes first: if that fails, the definition is still there and the removal can be tried
  // again.
  if (SystemdManages()) systemd::RemoveUnit(name);
  Check(RegDeleteTree(HKEY_LOCAL_MACHINE, KeyPath(name)), name);
}

ServiceConfig QueryServiceConfig(std::string_view name) {
  const Key key = OpenService(name, KEY_READ);
  // Opening succeeds for a settings folder too, so the type has to be tested separately.
  if (!IsWin32Service(key.get())) throw ScmError(ERROR_SERVICE_DOES_NOT_EXIST, std::string(name));
  ServiceConfig config;
  config.serviceType = ReadDword(key.get(), "Type").value_or(SERVICE_WIN32_OWN_PROCESS);
  config.startType = ReadDword(key.get(), "Start").value_or(SERVICE_DEMAND_START);
  config.binaryPath = ReadText(key.get(), "ImagePath");
  config.displayName = ReadText(key.get(), "DisplayName");
  config.userName = ReadText(key.get(), "ObjectName");
  config.dependencies = ReadMultiText(key.get(), "DependOnService");
  return config;
}

void ChangeServiceStartType(std::string_view name, uint32_t startType) {
  // In Win32 numbering automatic, manual and disabled are 2, 3 and 4. The lower values, boot and
  // system start, are for drivers and are refused.
  if (startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED) throw ScmError(ERROR_INVALID_PARAMETER);
  const Key key = OpenService(name, KEY_ALL_ACCESS);
  if (!IsWin32Service(key.get())) throw ScmError(ERROR_SERVICE_DOES_NOT_EXIST, std::string(name));
  SetDword(key.get(), "Start", startType);
  if (SystemdManages()) systemd::ApplyStartType(name, startType);
}

std::vector<ServiceEntry> EnumServices() {
  std::vector<ServiceEntry> entries;
  HKEY raw = nullptr;
  const LSTATUS status = RegOpenKeyEx(HKEY_LOCAL_MACHINE, ServicesKey, KEY_READ, &raw);
  // A hive in which no service was ever defined has no such key, and that is an empty list rather
  // than an error.
  if (status == reg::ERROR_FILE_NOT_FOUND) return entries;
  Check(status, ServicesKey);
  const Key services(raw);
  std::string name;
  for (uint32_t i = 0; RegEnumKeyEx(raw, i, &name) == ERROR_SUCCESS; ++i) {
    HKEY child = nullptr;
    // A key that cannot be opened is left out, so that one of them does not spoil the whole list.
    if (RegOpenKeyEx(raw, name, KEY_READ, &child) != ERROR_SUCCESS) continue;
    const Key service(child);
    if (!IsWin32Service(child)) continue;  // settings folders live beside the services
    ServiceEntry entry{name, ReadText(child, "DisplayName"), {}};
    entry.status = QueryServiceStatus(name);
    // The type comes from the definition, because the status of a service that never ran holds
    // only defaults.
    entry.status.serviceType = ReadDword(child, "Type").value_or(SERVICE_WIN32_OWN_PROCESS);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> EnumDependentServices(std::string_view name) {
  // Tells an unknown service, which raises an error, from one on which nothing depends, which
  // gives an empty list.
  OpenService(name, KEY_READ);
  std::vector<std::string> dependents;
  for (const auto& entry : EnumServices()) {
    const auto config = QueryServiceConfig(entry.name);
    // Finds direct dependents only: if A needs B and B needs C, asking for C gives B. Names are
    // compared without regard to case, as the dependency may be spelled differently from the key.
    for (const auto& dependency : config.dependencies)
      if (SameName(dependency, name)) dependents.push_back(entry.name);
  }
  return dependents;
}

}  // namespace qta::svc

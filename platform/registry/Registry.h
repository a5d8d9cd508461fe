#pragma once
// The settings hive: a SQLite file that stands in for HKEY_LOCAL_MACHINE, with Win32-style registry calls.
// Names are UTF-8 and, as on Windows, compared without letter case; values keep their Windows types and bytes
// (REG_SZ is UTF-16LE with its terminating null), because stored settings and the import files rely on them.
//
// The file is $QTA_REGISTRY, else /var/lib/qta/hklm.db. A process that cannot write the file is refused any
// access mask that asks for writing (ERROR_ACCESS_DENIED): here that is "not an administrator".
//
// One connection per process (reopened when $QTA_REGISTRY names another file; a child of fork() opens its own),
// in WAL mode with a busy time-out, so that several processes may write at once; every value write is one atomic
// statement. Safe to call from several threads. Handles opened on another hive file are ERROR_INVALID_HANDLE.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qta::reg {

using LSTATUS = long;
using REGSAM = uint32_t;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_CANTOPEN = 1011;     // the hive file itself cannot be opened
constexpr LSTATUS ERROR_CANTREAD = 1012;     // a read the hive could not serve
constexpr LSTATUS ERROR_CANTWRITE = 1013;    // a write the hive refused (busy past its time-out, disk full)
constexpr LSTATUS ERROR_KEY_DELETED = 1018;  // the open key was deleted meanwhile

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE_ACCESS = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// An open key. HKEY_LOCAL_MACHINE is the one predefined root.
struct KeyHandle;
using HKEY = KeyHandle*;
extern const HKEY HKEY_LOCAL_MACHINE;

// Key paths use backslashes; a leading backslash is allowed and means the same as none (paths are taken from
// the key given, as on Windows).
[[nodiscard]] LSTATUS RegCreateKeyEx(HKEY parent, std::string_view subKey, REGSAM samDesired, HKEY* result,
                                     uint32_t* disposition = nullptr);
[[nodiscard]] LSTATUS RegOpenKeyEx(HKEY parent, std::string_view subKey, REGSAM samDesired, HKEY* result);
// Fails only for a null key (ERROR_INVALID_HANDLE), so clean-up code need not look at its status.
LSTATUS RegCloseKey(HKEY key);

// As on Windows: with data null only the type and size are returned; a buffer too small gives
// ERROR_MORE_DATA with *size set to what is needed.
[[nodiscard]] LSTATUS RegQueryValueEx(HKEY key, std::string_view valueName, uint32_t* type, uint8_t* data,
                                      uint32_t* size);
// The same in one call: type and the whole value.
[[nodiscard]] LSTATUS RegQueryValue(HKEY key, std::string_view valueName, uint32_t* type, std::vector<uint8_t>* data);
[[nodiscard]] LSTATUS RegSetValueEx(HKEY key, std::string_view valueName, uint32_t type, const uint8_t* data,
                                    uint32_t size);
[[nodiscard]] LSTATUS RegDeleteValue(HKEY key, std::string_view valueName);

// Enumeration in name order; ERROR_NO_MORE_ITEMS past the end.
[[nodiscard]] LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, std::string* name);
[[nodiscard]] LSTATUS RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                                   std::vector<uint8_t>* data);

// Deletes the sub-key and everything below it (an empty subKey is ERROR_INVALID_PARAMETER).
[[nodiscard]] LSTATUS RegDeleteTree(HKEY parent, std::string_view subKey);
// Copies the whole hive into file (made 0600; an existing file is replaced) through SQLite's backup interface, so
// that the copy is consistent while other programs write.
[[nodiscard]] LSTATUS RegBackupHive(const std::string& file);

// A short English text for a status code, for error messages.
std::string RegErrorText(LSTATUS status);

// The hive file in use ($QTA_REGISTRY or the default).
std::string HivePath();

// Text conversion at the hive boundary: REG_SZ bytes are UTF-16LE with a terminating null. Utf8ToRegSz raises
// std::invalid_argument for text that is not UTF-8; RegSzToUtf8 stops at the first null and reads a broken
// surrogate as U+FFFD.
std::vector<uint8_t> Utf8ToRegSz(std::string_view text);
std::string RegSzToUtf8(const uint8_t* data, uint32_t size);

}  // namespace qta::reg

/*
 * Wraps one open registry key and turns the status codes of the registry calls into ToolError
 * exceptions with readable messages. The constructor opens the key, the methods work through that
 * handle, and the destructor closes it. Since a failed open throws, every existing object holds an
 * open key and the methods need no test for it. A missing folder or value gets its own message,
 * apart from other failures.
 */
#include "tools/qta-reg/HiveFolder.h"

#include "common/APIRegistry.h"

namespace qta::regtool {

using namespace reg;

// Write access uses the create-or-open call, so setting a value in a new folder works; read access
// reports a missing folder instead. That way a mistyped name in get or list does not leave an
// empty folder in the hive.
HiveFolder::HiveFolder(std::string_view folder, Access access)
    : folder_(folder), path_(TAPIRegistry::FolderPath(folder)) {
  if (folder.empty()) throw ToolError("the folder name is empty");
  LSTATUS status = access == Access::Write ? RegCreateKeyEx(HKEY_LOCAL_MACHINE, path_, TAPIRegistry::AccessMask, &key_)
                                           : RegOpenKeyEx(HKEY_LOCAL_MACHINE, path_, KEY_READ, &key_);
  if (status == ERROR_FILE_NOT_FOUND) throw ToolError("no folder " + folder_ + " in " + HivePath());
  if (status != ERROR_SUCCESS) {
    key_ = nullptr;
    // The destructor does not run when a constructor throws, so nothing tries to close the key
    // after this.
    throw ToolError("Error opening " + path_ + " (" + HivePath() + "): " + RegErrorText(status));
  }
}

HiveFolder::~HiveFolder() { RegCloseKey(key_); }

// A missing value is an exception, not an empty result. The key check in Commands.cpp relies on
// this: it catches the ToolError when no check value is recorded.
StoredValue HiveFolder::Get(std::string_view name) const {
  StoredValue value;
  LSTATUS status = RegQueryValue(key_, name, &value.type, &value.bytes);
  if (status == ERROR_FILE_NOT_FOUND) throw ToolError("no value \"" + std::string(name) + "\" in " + folder_);
  if (status != ERROR_SUCCESS) throw ToolError("cannot read \"" + std::string(name) + "\": " + RegErrorText(status));
  return value;
}

// Stores type and bytes exactly as given; the match between them is the work of ParseValue. The
// method is const because it changes the hive and not this object.
void HiveFolder::Set(std::string_view name, const StoredValue& value) const {
  LSTATUS status = RegSetValueEx(key_, name, value.type, value.bytes.data(), static_cast<uint32_t>(value.bytes.size()));
  if (status != ERROR_SUCCESS) {
    throw ToolError("cannot write \"" + std::string(name) + "\" in " + folder_ + ": " + RegErrorText(status));
  }
}

void HiveFolder::Delete(std::string_view name) const {
  LSTATUS status = RegDeleteValue(key_, name);
  if (status == ERROR_FILE_NOT_FOUND) throw ToolError("no value \"" + std::string(name) + "\" in " + folder_);
  if (status != ERROR_SUCCESS) {
    throw ToolError("cannot delete \"" + std::string(name) + "\": " + RegErrorText(status));
  }
}

std::vector<std::pair<std::string, StoredValue>> HiveFolder::List() const {
  std::vector<std::pair<std::string, StoredValue>> values;
  // Asks for index 0, 1, 2 and so on until the registry reports that no more items exist, which is
  // the normal end and also covers an empty folder. The entry is made anew in each round because
  // the previous one was moved into the result.
  for (uint32_t index = 0;; ++index) {
    std::pair<std::string, StoredValue> entry;
    LSTATUS status = RegEnumValue(key_, index, &entry.first, &entry.second.type, &entry.second.bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) throw ToolError("cannot list " + folder_ + ": " + RegErrorText(status));
    values.push_back(std::move(entry));
  }
  return values;
}

}  // namespace qta::regtool

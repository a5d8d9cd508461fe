// The Win32-style registry calls over the hive connection.
#include "platform/registry/Registry.h"

#include <cstring>

#include "platform/registry/Hive.h"

namespace qta::reg {
namespace {

// Implements the public registry calls on top of the hive connection. A typical call takes a
// Session, which holds the process-wide lock, then checks the handle, folds the names and passes
// the work to the Session's statements. Opening and creating share OpenOrCreate, which resolves
// the path, looks it up and lets CreatePath add what is missing. The root handle is this static
// object with every right, even in a process that cannot write, so writing calls must also ask the
// session whether the hive is writable.
KeyHandle rootKey{0, KEY_ALL_ACCESS, 0};

// Bits that only select a registry view on Windows; they ask for nothing.
constexpr REGSAM kViewBits = 0x0300;

// Every bit outside KEY_READ and the view bits counts as writing: KEY_WRITE leaves 0x0006 and is a
// write request, while KEY_READ with 0x0100 leaves 0 and is not.
bool AsksForWriting(REGSAM sam) { return (sam & ~(KEY_READ | kViewBits)) != 0; }

// The session's status is tested before the generation, which means something only once the hive
// is open. A handle from an earlier connection is refused because its id could denote a different
// key in the present file. Passing 0 as needed skips the rights test, leaving the caller to decide
// on rights itself.
[[nodiscard]] LSTATUS CheckHandle(Hive::Session& session, HKEY key, REGSAM needed) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (session.status() != ERROR_SUCCESS) return session.status();
  if (key->hive != 0 && key->hive != session.generation()) return ERROR_INVALID_HANDLE;
  if ((key->access & needed) != needed) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// The views in names point into the caller's sub-key text, so a KeyPath must not outlive that
// text. They keep the original letter case, which a newly inserted key is given as its name.
struct KeyPath {
  std::string folded;                   // full path below the root, folded, no leading backslash
  std::vector<std::string_view> names;  // the sub-key's own components as given
};

// The parent's path plus the sub-key's components; a leading backslash and one trailing backslash are allowed,
// empty components are not.
[[nodiscard]] LSTATUS ResolvePath(Hive::Session& session, HKEY parent, std::string_view subKey, KeyPath* path) {
  if (!subKey.empty() && subKey.front() == '\\') subKey.remove_prefix(1);
  if (!subKey.empty() && subKey.back() == '\\') subKey.remove_suffix(1);
  if (parent->id != 0) {
    // The parent's path is read from the hive by id, since a handle does not store it. With a
    // parent at SOFTWARE, the sub-key "\Qta\Ui\" gives the names Qta and Ui and the folded path
    // SOFTWARE\QTA\UI.
    LSTATUS status = session.KeyPath(parent->id, &path->folded);
    if (status != ERROR_SUCCESS) return status;
  }
  size_t start = 0;
  // Allowing start to equal the size catches a second trailing backslash: "a\\" is cut to "a\",
  // and the next round finds an empty name at position 2 and rejects it. After an ordinary last
  // name, start is size + 1 and the loop ends. An empty sub-key adds no names, so the path stays
  // the parent's own.
  while (!subKey.empty() && start <= subKey.size()) {
    size_t end = subKey.find('\\', start);
    if (end == std::string_view::npos) end = subKey.size();
    std::string_view name = subKey.substr(start, end - start);
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    path->names.emplace_back(name);
    if (!path->folded.empty()) path->folded += '\\';
    path->folded += FoldName(name);
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The handle is allocated here and belongs to the caller until RegCloseKey. It records the rights
// exactly as requested, along with the current generation that CheckHandle compares later.
[[nodiscard]] LSTATUS NewHandle(Hive::Session& session, int64_t id, REGSAM sam, HKEY* result) {
  *result = new KeyHandle{id, sam, session.generation()};
  return ERROR_SUCCESS;
}

// Creates every missing key along the path in one transaction.
[[nodiscard]] LSTATUS CreatePath(Hive::Session& session, HKEY parent, const KeyPath& path, int64_t* id) {
  LSTATUS status = session.Begin();
  if (status != ERROR_SUCCESS) return status;
  std::string prefix;
  // Read again inside the transaction, because the caller's earlier look-up ran outside it and
  // another process may have changed the hive since.
  if (parent->id != 0) status = session.KeyPath(parent->id, &prefix);
  if (status != ERROR_SUCCESS) {
    session.Rollback();
    return status;
  }
  int64_t current = parent->id;
  for (std::string_view name : path.names) {
    if (!prefix.empty()) prefix += '\\';
    prefix += FoldName(name);
    int64_t found = 0;
    // Each level is looked up before it is inserted, and its id becomes the parent of the next.
    // For A\B\C with only A present, A is found, B is inserted under A's id and C under B's new
    // id.
    status = session.FindKey(prefix, &found);
    if (status == ERROR_FILE_NOT_FOUND) status = session.InsertKey(current, prefix, name, &found);
    if (status != ERROR_SUCCESS) {
      // Undoes the levels inserted so far, so no partial path remains, and ends the transaction on
      // the connection that later calls share.
      session.Rollback();
      return status;
    }
    current = found;
  }
  status = session.Commit();
  if (status == ERROR_SUCCESS) *id = current;
  return status;
}

[[nodiscard]] LSTATUS OpenOrCreate(HKEY parent, std::string_view subKey, REGSAM sam, HKEY* result,
                                   uint32_t* disposition, bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // The lock is held from the look-up through to the creation, so no other thread of this process
  // can come between them.
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, parent, 0);
  if (status != ERROR_SUCCESS) return status;
  // Decided before the path is resolved, so a process without write access gets the same refusal
  // whether or not the key exists.
  if (AsksForWriting(sam) && !session.writable()) return ERROR_ACCESS_DENIED;
  KeyPath path;
  status = ResolvePath(session, parent, subKey, &path);
  if (status != ERROR_SUCCESS) return status;
  int64_t id = 0;
  // Looking for the full path first means that opening an existing key needs no transaction.
  status = session.FindKey(path.folded, &id);
  if (status == ERROR_SUCCESS) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return NewHandle(session, id, sam, result);
  }
  if (status != ERROR_FILE_NOT_FOUND || !create) return status;
  // The parent's create right matters only when something must be created; an existing key opens
  // through a parent handle that lacks it.
  if (!session.writable() || (parent->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  status = CreatePath(session, parent, path, &id);
  if (status != ERROR_SUCCESS) return status;
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  return NewHandle(session, id, sam, result);
}

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &rootKey;

LSTATUS RegCreateKeyEx(HKEY parent, std::string_view subKey, REGSAM samDesired, HKEY* result, uint32_t* disposition) {
  return OpenOrCreate(parent, subKey, samDesired, result, disposition, true);
}

LSTATUS RegOpenKeyEx(HKEY parent, std::string_view subKey, REGSAM samDesired, HKEY* result) {
  return OpenOrCreate(parent, subKey, samDesired, result, nullptr, false);
}

LSTATUS RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  // The root is a static object and must never be deleted. No Session is taken, so handles can be
  // released even when the hive cannot be opened.
  if (key != HKEY_LOCAL_MACHINE) delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValue(HKEY key, std::string_view valueName, uint32_t* type, std::vector<uint8_t>* data) {
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, key, KEY_QUERY_VALUE);
  if (status != ERROR_SUCCESS) return status;
  // Collected in a local variable so that the caller's type is left untouched when the query
  // fails.
  uint32_t found = REG_NONE;
  status = session.QueryValue(key->id, FoldName(valueName), &found, data);
  if (status == ERROR_SUCCESS && type) *type = found;
  return status;
}

LSTATUS RegQueryValueEx(HKEY key, std::string_view valueName, uint32_t* type, uint8_t* data, uint32_t* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> value;
  // No Session may be open in this function at this point: RegQueryValue takes its own, and the
  // mutex behind it is not recursive.
  LSTATUS status = RegQueryValue(key, valueName, type, &value);
  if (status != ERROR_SUCCESS) return status;
  uint32_t needed = static_cast<uint32_t>(value.size());
  // On entry *size is the buffer's capacity. A 10-byte value with *size at 4 copies nothing and
  // sets *size to 10, though the type has already been delivered.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, value.data(), needed);
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, std::string_view valueName, uint32_t type, const uint8_t* data, uint32_t size) {
  // Null data with size 0 passes, which allows an empty value to be stored.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, key, KEY_SET_VALUE);
  if (status != ERROR_SUCCESS) return status;
  if (!session.writable()) return ERROR_ACCESS_DENIED;
  // The folded name is the one to match on; the name as given goes along to preserve its letter
  // case.
  return session.SetValue(key->id, FoldName(valueName), valueName, type, data, size);
}

LSTATUS RegDeleteValue(HKEY key, std::string_view valueName) {
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, key, KEY_SET_VALUE);
  if (status != ERROR_SUCCESS) return status;
  if (!session.writable()) return ERROR_ACCESS_DENIED;
  return session.DeleteValue(key->id, FoldName(valueName));
}

// Each call stands alone and the lock is released in between, so the index is not a stable cursor.
// With sub-keys A, B and C, deleting A after reading index 0 makes index 1 return C and skips B.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, std::string* name) {
  if (!name) return ERROR_INVALID_PARAMETER;
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, key, KEY_ENUMERATE_SUB_KEYS);
  return status != ERROR_SUCCESS ? status : session.EnumKey(key->id, index, name);
}

LSTATUS RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type, std::vector<uint8_t>* data) {
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, key, KEY_QUERY_VALUE);
  return status != ERROR_SUCCESS ? status : session.EnumValue(key->id, index, name, type, data);
}

LSTATUS RegDeleteTree(HKEY parent, std::string_view subKey) {
  Hive::Session session(Hive::Instance());
  LSTATUS status = CheckHandle(session, parent, 0);
  if (status != ERROR_SUCCESS) return status;
  // Any writing right on the parent is enough: a handle with just KEY_SET_VALUE may delete a tree,
  // one with KEY_READ may not.
  if (!AsksForWriting(parent->access) || !session.writable()) return ERROR_ACCESS_DENIED;
  KeyPath path;
  status = ResolvePath(session, parent, subKey, &path);
  if (status != ERROR_SUCCESS) return status;
  // Both "" and "\" end up here without names; their path would be the parent itself, or the whole
  // hive when the parent is the root.
  if (path.names.empty()) return ERROR_INVALID_PARAMETER;
  int64_t id = 0;
  // Only the status matters here: it lets a missing key be reported before any deletion is
  // attempted.
  status = session.FindKey(path.folded, &id);
  return status != ERROR_SUCCESS ? status : session.DeleteTree(path.folded);
}

std::string RegErrorText(LSTATUS status) {
  switch (status) {
    case ERROR_SUCCESS: return "success";
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "invalid key handle";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_MORE_DATA: return "buffer too small";
    case ERROR_NO_MORE_ITEMS: return "no more items";
    case ERROR_CANTOPEN: return "the settings hive cannot be opened";
    case ERROR_CANTREAD: return "the settings hive cannot be read";
    case ERROR_CANTWRITE: return "the settings hive refused the write";
    case ERROR_KEY_DELETED: return "the key was deleted";
    // Codes without a text of their own keep their number, so 1450 reads "error 1450".
    default: return "error " + std::to_string(status);
  }
}

std::string HivePath() { return ConfiguredHivePath(); }

LSTATUS RegBackupHive(const std::string& file) {
  // The session lasts until the copy ends, so other registry calls in this process wait for it.
  Hive::Session session(Hive::Instance());
  return session.Backup(file);
}

}  // namespace qta::reg

/*
 * Checks the registry functions against a hive file that each test gets from its own
 * TestEnvironment. Most tests open a key through Create, write with Put, read back with Fetch or
 * SubKeys, and close their handles at the end. The hive's path comes from the environment variable
 * QTA_REGISTRY, which two tests change midway to see the next call follow it. The later tests
 * leave the single thread: one reads from a child without write permission, one writes from two
 * processes at once and one from four threads. The last needs no hive and checks text conversion
 * alone.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/registry/ReadOnlyHive.h"
#include "tests/support/TestSupport.h"

using namespace qta::reg;
using qta::test::TestEnvironment;

namespace {

constexpr const char* kFolder = "SYSTEM\\CurrentControlSet\\Services\\Test";

// Opens the key when it exists and creates it otherwise; disposition tells which. A failure is
// recorded but does not stop the test, and the key then returned may be null. The caller closes
// the handle.
HKEY Create(std::string_view path, REGSAM sam = KEY_ALL_ACCESS, uint32_t* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, sam, &key, disposition), ERROR_SUCCESS) << path;
  return key;
}

void Put(HKEY key, std::string_view name, uint32_t type, const std::vector<uint8_t>& bytes) {
  // ASSERT leaves this helper alone, not the calling test, so a failed write is reported and the
  // test goes on.
  ASSERT_EQ(RegSetValueEx(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())), ERROR_SUCCESS);
}

std::vector<uint8_t> Fetch(HKEY key, std::string_view name, uint32_t* type) {
  std::vector<uint8_t> data;
  EXPECT_EQ(RegQueryValue(key, name, type, &data), ERROR_SUCCESS) << name;
  return data;
}

std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  std::string name;
  // Any status other than success ends the loop, so an error during enumeration shows up as a list
  // that is too short.
  for (uint32_t i = 0; RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

}  // namespace

TEST(Hive, ValuesKeepTheirTypesAndBytes) {
  TestEnvironment env;
  HKEY key = Create(kFolder);
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"text", REG_SZ, Utf8ToRegSz("Ab")},
      {"expand", REG_EXPAND_SZ, Utf8ToRegSz("%HOME%\\x")},
      {"dword", REG_DWORD, {0xF9, 0xFF, 0xFF, 0xFF}},
      {"binary", REG_BINARY, {0x00, 0x01, 0xFE, 0xFF, 0x00}},
      {"empty", REG_BINARY, {}},
      {"", REG_SZ, Utf8ToRegSz("default value")},
  };
  // Everything is written before anything is read, so a value that overwrote another, such as the
  // unnamed default value, would be noticed.
  for (const Case& c : cases) Put(key, c.name, c.type, c.bytes);
  for (const Case& c : cases) {
    // Reset for each case, to a type that no case uses, so a query that leaves it unset cannot
    // pass with the previous case's type.
    uint32_t type = REG_NONE;
    EXPECT_EQ(Fetch(key, c.name, &type), c.bytes) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // Registry text is UTF-16 with the low byte first, and its terminator counts: two letters make 2
  // * 2 + 2 = 6 bytes.
  EXPECT_EQ(Utf8ToRegSz("Ab"), (std::vector<uint8_t>{'A', 0, 'b', 0, 0, 0}));
  RegCloseKey(key);
}

TEST(Hive, QueryValueExReportsSizeAndShortBuffers) {
  TestEnvironment env;
  HKEY key = Create(kFolder);
  Put(key, "v", REG_BINARY, {1, 2, 3, 4, 5});
  uint32_t type = REG_NONE, size = 0;
  // A null buffer asks for the size alone and succeeds, whatever size held before.
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 5u);
  uint8_t small[3] = {};
  // size goes in as the buffer's capacity and comes out as the value's length. With room for 3 of
  // 5 bytes the call reports ERROR_MORE_DATA and the 5 bytes needed.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  uint8_t enough[8] = {};
  // A capacity of 8 comes back as 5, so the caller knows how much of the buffer was filled.
  size = sizeof enough;
  EXPECT_EQ(RegQueryValueEx(key, "v", &type, enough, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(enough[4], 5);
  EXPECT_EQ(RegQueryValueEx(key, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST(Hive, NamesCompareWithoutLetterCaseAndKeepTheirSpelling) {
  TestEnvironment env;
  uint32_t disposition = 0;
  // One leading backslash is accepted, as is the trailing one below. The name has letters outside
  // ASCII, so folding ASCII letters alone would make two keys of it.
  HKEY key = Create("\\SYSTEM\\CurrentControlSet\\Services\\Ñandú", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKEY same = Create("system\\currentcontrolset\\services\\ÑANDÚ\\", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  Put(key, "Mixed_Case", REG_DWORD, {1, 0, 0, 0});
  // This write goes through the second handle under another spelling and must replace the first
  // value instead of adding one.
  Put(same, "MIXED_case", REG_DWORD, {2, 0, 0, 0});
  uint32_t type = 0;
  EXPECT_EQ(Fetch(key, "mixed_CASE", &type), (std::vector<uint8_t>{2, 0, 0, 0}));
  std::string name;
  ASSERT_EQ(RegEnumValue(key, 0, &name, &type, nullptr), ERROR_SUCCESS);
  // A value takes the spelling of its latest write. A key keeps the one it was created with, as
  // the list of subkeys below shows.
  EXPECT_EQ(name, "MIXED_case");
  EXPECT_EQ(RegEnumValue(key, 1, &name, &type, nullptr), ERROR_NO_MORE_ITEMS);
  HKEY services = Create("SYSTEM\\CurrentControlSet\\Services");
  EXPECT_EQ(SubKeys(services), std::vector<std::string>{"Ñandú"});
  for (HKEY k : {key, same, services}) RegCloseKey(k);
}

TEST(Hive, OpenCreateAndBadPaths) {
  TestEnvironment env;
  HKEY key = nullptr;
  // Opening never creates: the path is reported missing and the handle stays null.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kFolder, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  HKEY parent = Create("SYSTEM\\A");
  HKEY child = nullptr;
  // The path is relative to parent, and the missing level B is created on the way to C.
  EXPECT_EQ(RegCreateKeyEx(parent, "B\\C", KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\A\\B\\C", KEY_READ, &key), ERROR_SUCCESS);
  // An empty level is refused, whether in the middle or from a doubled backslash at the start.
  for (std::string_view bad : {"SYSTEM\\\\A", "\\\\SYSTEM"}) {
    HKEY none = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, bad, KEY_ALL_ACCESS, &none), ERROR_INVALID_PARAMETER) << bad;
  }
  for (HKEY k : {parent, child, key}) RegCloseKey(k);
}

TEST(Hive, AccessMaskLimitsTheHandle) {
  TestEnvironment env;
  RegCloseKey(Create(kFolder));
  HKEY reader = nullptr;
  // The hive file itself is writable here, so the refusals below come from the rights asked for
  // with this handle.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kFolder, KEY_READ, &reader), ERROR_SUCCESS);
  uint8_t one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueEx(reader, "v", REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  // Neither this value nor the subkey below exists. The answer is still access denied, not file
  // not found, so the rights are checked before the lookup.
  EXPECT_EQ(RegDeleteValue(reader, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTree(reader, "x"), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);
}

TEST(Hive, DeleteTreeRemovesTheBranchOnly) {
  TestEnvironment env;
  HKEY a = Create("SYSTEM\\S\\A");
  HKEY deep = Create("SYSTEM\\S\\A\\Deep\\Er");
  HKEY ab = Create("SYSTEM\\S\\AB");  // shares the prefix "A" but is a sibling
  Put(deep, "v", REG_DWORD, {1, 0, 0, 0});
  Put(ab, "v", REG_DWORD, {2, 0, 0, 0});
  // The path is in lower case, so the branch must be matched without regard to letter case at
  // every level, and A\Deep\Er must go with it.
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "system\\s\\a"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\S\\A\\Deep", KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  uint32_t type = 0;
  EXPECT_EQ(Fetch(ab, "v", &type), (std::vector<uint8_t>{2, 0, 0, 0}));
  // A handle to a deleted key does not report a write as done.
  uint8_t one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueEx(deep, "w", REG_DWORD, one, 4), ERROR_KEY_DELETED);
  // Deleting the branch a second time is an error, not a silent success.
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SYSTEM\\S\\A"), ERROR_FILE_NOT_FOUND);
  HKEY s = Create("SYSTEM\\S");
  EXPECT_EQ(SubKeys(s), std::vector<std::string>{"AB"});
  for (HKEY k : {a, deep, ab, s}) RegCloseKey(k);
}

TEST(Hive, EnumerationIsInNameOrder) {
  TestEnvironment env;
  HKEY key = Create(kFolder);
  // The names are created out of order and in mixed case. Comparing bytes would put "C" first; the
  // expected order a, b, C ignores letter case.
  for (const char* name : {"b", "C", "a"}) {
    RegCloseKey(Create(std::string(kFolder) + "\\" + name));
    Put(key, name, REG_DWORD, {0, 0, 0, 0});
  }
  EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"a", "b", "C"}));
  std::vector<std::string> values;
  std::string name;
  for (uint32_t i = 0; RegEnumValue(key, i, &name, nullptr, nullptr) == ERROR_SUCCESS; ++i) values.push_back(name);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "C"}));
  RegCloseKey(key);
}

TEST(Hive, FileAndFolderAreCreatedPrivate) {
  TestEnvironment env;
  // Neither "new" nor "new/sub" exists yet, so the first use of the hive has to create the folders
  // as well as the file.
  std::string hive = env.dir().file("new/sub/hklm.db");
  setenv("QTA_REGISTRY", hive.c_str(), 1);
  RegCloseKey(Create(kFolder));
  EXPECT_EQ(HivePath(), hive);
  struct stat info {};
  ASSERT_EQ(stat(hive.c_str(), &info), 0);
  // The mask drops the file type bits. 0600 leaves reading and writing to the owner; the folder
  // needs 0700 because entering it takes the execute bit.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(env.dir().file("new/sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Hive, AnotherHivePathReopensAndOldHandlesAreRefused) {
  TestEnvironment env;
  HKEY first = Create(kFolder);
  Put(first, "where", REG_DWORD, {1, 0, 0, 0});
  setenv("QTA_REGISTRY", env.dir().file("other.db").c_str(), 1);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // A handle belongs to the hive it was opened in. Once the path has changed it is refused, rather
  // than reading from the wrong file.
  EXPECT_EQ(RegQueryValue(first, "where", &type, &data), ERROR_INVALID_HANDLE);
  HKEY second = Create(kFolder);
  // The key has the same path but lives in the new file, so the value written to the first hive is
  // not there.
  EXPECT_EQ(RegQueryValue(second, "where", &type, &data), ERROR_FILE_NOT_FOUND);
  RegCloseKey(first);
  RegCloseKey(second);
}

TEST(Hive, AProcessThatCannotWriteTheFileIsRefusedWriteAccess) {
  TestEnvironment env;
  HKEY key = Create(kFolder);
  Put(key, "v", REG_DWORD, {7, 0, 0, 0});
  RegCloseKey(key);
  // The check runs in a forked child, where a failed EXPECT would not reach this process. It
  // therefore returns its finding as text, empty when everything held.
  std::string problem = qta::test::RunWithReadOnlyHive(env.hivePath(), []() -> std::string {
    HKEY writer = nullptr;
    // The key already exists, so creation is not what is refused here: asking for KEY_SET_VALUE is
    // enough.
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kFolder, KEY_READ | KEY_SET_VALUE, &writer) != ERROR_ACCESS_DENIED) {
      return "write access was granted";
    }
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kFolder, KEY_WRITE, &writer) != ERROR_ACCESS_DENIED) {
      return "write access was granted by open";
    }
    HKEY reader = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kFolder, KEY_READ, &reader) != ERROR_SUCCESS) return "read access refused";
    uint32_t type = 0;
    std::vector<uint8_t> data;
    LSTATUS status = RegQueryValue(reader, "v", &type, &data);
    RegCloseKey(reader);
    if (status != ERROR_SUCCESS || data != std::vector<uint8_t>{7, 0, 0, 0}) {
      return "read failed: " + RegErrorText(status);
    }
    return {};
  });
  EXPECT_EQ(problem, "");
}

TEST(Hive, TwoProcessesWritingAtOnceLoseNothing) {
  TestEnvironment env;
  // Enough writes for the two children to overlap for a good while, rather than one finishing
  // before the other starts.
  constexpr int kPerProcess = 5000;
  // Both children start writing together, without the parent having opened the hive.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child drops its copy of the write end, so the pipe can reach its end once the other
      // writers have closed theirs.
      close(go[1]);
      char start;
      // Blocks until the parent writes. The parent sends two bytes, one for each child, so neither
      // starts before both have been forked.
      if (read(go[0], &start, 1) < 0) _exit(3);
      HKEY key = nullptr;
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kFolder, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) _exit(1);
      for (int i = 0; i < kPerProcess; ++i) {
        std::string name = "p" + std::to_string(child) + "-" + std::to_string(i);
        // Each value differs across both children: the first writes 0 to 4999 and the second 5000
        // to 9999, so a mixed-up write shows as well as a lost one.
        uint32_t value = static_cast<uint32_t>(child * kPerProcess + i);
        if (RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<uint8_t*>(&value), 4) != ERROR_SUCCESS) _exit(2);
      }
      RegCloseKey(key);
      // _exit ends the child here, without returning into the test runner it inherited or running
      // the parent's exit handlers.
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status tells which step failed: 1 for creating the key, 2 for a write, 3 for the
    // wait on the pipe.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  HKEY key = Create(kFolder, KEY_READ);
  // Matches are counted instead of asserted one by one, so a loss gives a single number rather
  // than thousands of failures.
  int found = 0;
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kPerProcess; ++i) {
      uint32_t type = 0;
      std::vector<uint8_t> data;
      uint32_t expected = static_cast<uint32_t>(child * kPerProcess + i);
      if (RegQueryValue(key, "p" + std::to_string(child) + "-" + std::to_string(i), &type, &data) == ERROR_SUCCESS &&
          type == REG_DWORD &&
          data ==
              std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&expected), reinterpret_cast<uint8_t*>(&expected) + 4)) {
        ++found;
      }
    }
  }
  EXPECT_EQ(found, 2 * kPerProcess);
  RegCloseKey(key);
}

TEST(Hive, ThreadsOfOneProcessShareTheConnectionSafely) {
  TestEnvironment env;
  constexpr int kThreads = 4, kPerThread = 300;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  // Each thread adds to its own element, so the vector needs no lock; it is read only after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kPerThread; ++i) {
        HKEY key = nullptr;
        std::string folder = std::string(kFolder) + "\\T" + std::to_string(t);
        uint32_t value = static_cast<uint32_t>(t * kPerThread + i), type = 0;
        std::vector<uint8_t> data;
        // The chain stops at the first call that fails. The value is written as "v" and read as
        // "V", so the lookup without letter case is tried under load too.
        bool ok = RegCreateKeyEx(HKEY_LOCAL_MACHINE, folder, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS &&
                  RegSetValueEx(key, "v" + std::to_string(i), REG_DWORD, reinterpret_cast<uint8_t*>(&value), 4) ==
                      ERROR_SUCCESS &&
                  RegQueryValue(key, "V" + std::to_string(i), &type, &data) == ERROR_SUCCESS && data.size() == 4 &&
                  std::memcmp(data.data(), &value, 4) == 0;
        RegCloseKey(key);
        failures[t] += !ok;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  HKEY key = Create(kFolder, KEY_READ);
  EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"T0", "T1", "T2", "T3"}));
  RegCloseKey(key);
}

TEST(Hive, TextConversionAtTheBoundary) {
  std::string text = "añ€😀";
  std::vector<uint8_t> bytes = Utf8ToRegSz(text);
  // The first three characters take one UTF-16 unit each and the emoji two, which makes 5 units;
  // with the terminator that is 12 bytes.
  EXPECT_EQ(bytes.size(), 2u * 5 + 2);  // the emoji takes a surrogate pair
  EXPECT_EQ(RegSzToUtf8(bytes.data(), static_cast<uint32_t>(bytes.size())), text);
  // The units are 0xD83D, the first half of a surrogate pair, and then "x" instead of the second
  // half. The lone half becomes U+FFFD and the "x" is kept.
  const uint8_t brokenPair[] = {0x3D, 0xD8, 'x', 0, 0, 0};
  EXPECT_EQ(RegSzToUtf8(brokenPair, sizeof brokenPair), "\xEF\xBF\xBDx");
  // Stored text may lack its terminator, so the end must come from the byte count.
  const uint8_t noNull[] = {'h', 0, 'i', 0};
  EXPECT_EQ(RegSzToUtf8(noNull, sizeof noNull), "hi");
  // 0xC3 opens a two-byte UTF-8 sequence that ends here. Going into the registry broken text
  // throws; coming out it is replaced.
  EXPECT_THROW(Utf8ToRegSz("bad \xC3"), std::invalid_argument);
}

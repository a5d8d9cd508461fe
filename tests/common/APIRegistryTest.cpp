/*
 * Checks the settings store through two doors: the static and instance calls of TAPIRegistry, and
 * raw hive calls that bypass it. Values written one way are read back the other way, which pins
 * both the stored bytes and the rules for missing, mistyped or malformed values. The fixture holds
 * a test environment, and SetUp sets the application identity before the test body runs. Failures
 * travel as RegistryError, whose text several tests compare literally.
 */
#include "common/APIRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tests/registry/ReadOnlyHive.h"
#include "tests/support/TestSupport.h"

using namespace qta;
using qta::test::TestEnvironment;

namespace {

constexpr const char* kFolder = "QTA_TALVORA_CONF";

// The env member is constructed before SetUp runs, so the test environment is in place by the time
// the identity is set and a body opens a folder.
class APIRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1); }

  // The raw value as the hive holds it.
  std::vector<uint8_t> Raw(std::string_view name, uint32_t* type) {
    // Goes around TAPIRegistry on purpose: a round trip through the class alone would still pass
    // if writer and reader shared the same encoding mistake.
    reg::HKEY key = nullptr;
    EXPECT_EQ(reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, TAPIRegistry::FolderPath(kFolder), reg::KEY_READ, &key),
              reg::ERROR_SUCCESS);
    std::vector<uint8_t> data;
    // The type is handed back through the pointer, so a caller can check the stored kind as well
    // as the bytes.
    EXPECT_EQ(reg::RegQueryValue(key, name, type, &data), reg::ERROR_SUCCESS) << name;
    reg::RegCloseKey(key);
    return data;
  }

  // Plants values that the class's own setters would not produce, such as a two-byte DWORD or a
  // seven-byte binary. ASSERT leaves this helper early on failure, so no write is tried on a key
  // that did not open.
  void PutRaw(std::string_view name, uint32_t type, const std::vector<uint8_t>& bytes) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(
        reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, TAPIRegistry::FolderPath(kFolder), reg::KEY_ALL_ACCESS, &key),
        reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())),
              reg::ERROR_SUCCESS);
    reg::RegCloseKey(key);
  }

  // Turns a raised RegistryError into its text for comparison. Another exception type passes
  // through and fails the test, and an action that raises nothing yields a fixed text that matches
  // no expected message.
  std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const RegistryError& e) {
      return e.what();
    }
    return "(nothing raised)";
  }

  TestEnvironment env;
};

}  // namespace

// The kind argument decides the program name: Settings gives the name a suffix, while the call
// without a kind gives the plain one. The second call also replaces the header with an empty text,
// so identity values do not linger from an earlier call.
TEST(AppIdentity, DerivedValuesForBothPrograms) {
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", ">> Parameters FACTORIAL T&&A Service >>", 1,
                  AppKind::Settings);
  EXPECT_EQ(App().AppServiceName, "QTA_TALVORA_Service");
  EXPECT_EQ(App().AppServiceDisplayName, "NORVANE-QTA - FACTORIAL To Hanvon FaceID");
  EXPECT_EQ(App().AppProgramName, "QTA_TALVORA_Settings");
  EXPECT_EQ(App().AppSettingsFolder, "QTA_TALVORA_CONF");
  EXPECT_EQ(App().AppHeader, ">> Parameters FACTORIAL T&&A Service >>");
  EXPECT_EQ(App().AppVersion, "V.3.3.0");
  EXPECT_EQ(App().AppAutoUpgrade, 1);
  EXPECT_EQ(App().AppRootKey, reg::HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(App().AppHasService);
  InitAppIdentity("TALVORA", "FACTORIAL To Hanvon FaceID", "V.3.3.0", "", 1);
  EXPECT_EQ(App().AppProgramName, "QTA_TALVORA");
  EXPECT_EQ(App().AppHeader, "");
}

TEST_F(APIRegistryTest, FolderPathAndOpenedPath) {
  EXPECT_EQ(TAPIRegistry::FolderPath(kFolder), "\\SYSTEM\\CurrentControlSet\\Services\\QTA_TALVORA_CONF");
  TAPIRegistry folder(kFolder, true);
  EXPECT_EQ(folder.CurrentPath(), "\\SYSTEM\\CurrentControlSet\\Services\\QTA_TALVORA_CONF");
  EXPECT_EQ(TAPIRegistry::AccessMask, reg::KEY_READ | reg::KEY_WRITE);
}

// The first half reads back through the class; the second half compares the bytes in the hive,
// which other programs may read.
TEST_F(APIRegistryTest, EveryStoredFormRoundTripsWithItsWindowsBytes) {
  TAPIRegistry::SetString(kFolder, "text", "Añ€");
  TAPIRegistry::SetInteger(kFolder, "integer", -123456);
  TAPIRegistry::SetBool(kFolder, "yes", true);
  TAPIRegistry::SetBool(kFolder, "no", false);
  // The 250 milliseconds make the fraction matter: a form that kept whole seconds would fail the
  // exact comparison below.
  TDateTime moment = EncodeDateTime({2026, 5, 4, 8, 30, 15, 250});
  {
    // The writing folder lives in its own block so that its destructor runs before the value is
    // read through a separate object.
    TAPIRegistry folder(kFolder, true);
    folder.WriteDateTime("when", moment);
  }
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "text"), "Añ€");
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "integer"), -123456);
  EXPECT_TRUE(TAPIRegistry::GetBool(kFolder, "yes"));
  EXPECT_FALSE(TAPIRegistry::GetBoolExcept(kFolder, "no"));
  TAPIRegistry folder(kFolder, true);
  EXPECT_EQ(folder.ReadDateTime("when"), moment);

  uint32_t type = 0;
  // UTF-16 little-endian with a closing zero unit: ñ is U+00F1, stored F1 00, and € is U+20AC,
  // stored AC 20.
  EXPECT_EQ(Raw("text", &type), (std::vector<uint8_t>{'A', 0, 0xF1, 0, 0xAC, 0x20, 0, 0}));
  EXPECT_EQ(type, reg::REG_SZ);
  // -123456 is 0xFFFE1DC0 in two's complement, and the low byte comes first.
  EXPECT_EQ(Raw("integer", &type), (std::vector<uint8_t>{0xC0, 0x1D, 0xFE, 0xFF}));
  EXPECT_EQ(type, reg::REG_DWORD);
  EXPECT_EQ(Raw("yes", &type), (std::vector<uint8_t>{1, 0, 0, 0}));
  std::vector<uint8_t> when = Raw("when", &type);
  EXPECT_EQ(type, reg::REG_BINARY);
  // The copy below reads eight bytes, so a shorter value has to end the test here.
  ASSERT_EQ(when.size(), 8u);
  double stored;
  std::memcpy(&stored, when.data(), 8);  // little-endian machine
  EXPECT_EQ(stored, moment);
}

// A missing string reads as empty without an error, whereas a closed folder raises for reads and
// writes alike. ValueExists is therefore what tells an absent value from an empty one.
TEST_F(APIRegistryTest, InstanceUseKeepsTheReadRules) {
  TAPIRegistry folder(kFolder, true);
  folder.WriteString("s", "one");
  folder.WriteInteger("i", 42);
  folder.WriteBool("b", true);
  EXPECT_EQ(folder.ReadString("s"), "one");
  EXPECT_EQ(folder.ReadInteger("i"), 42);
  EXPECT_TRUE(folder.ReadBool("b"));
  EXPECT_TRUE(folder.ValueExists("s"));
  folder.DeleteValue("s");
  EXPECT_FALSE(folder.ValueExists("s"));
  EXPECT_EQ(folder.ReadString("s"), "");
  folder.DeleteValue("s");  // deleting what is gone is not an error
  folder.CloseKey();
  EXPECT_THROW(folder.ReadString("i"), RegistryError);
  EXPECT_THROW(folder.WriteString("i", "x"), RegistryError);
}

// The reference to the variable must survive as written; expansion on reading would return a path
// that depends on the process environment.
TEST_F(APIRegistryTest, ExpandStringReadsBackUnexpanded) {
  TAPIRegistry folder(kFolder, true);
  folder.WriteExpandString("path", "%HOME%\\logs");
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "path"), "%HOME%\\logs");
  uint32_t type = 0;
  Raw("path", &type);
  EXPECT_EQ(type, reg::REG_EXPAND_SZ);
}

TEST_F(APIRegistryTest, AnyNonzeroDwordIsTrue) {
  // Written raw because SetBool(true) stores 1, which could not show that other nonzero numbers
  // count as true.
  PutRaw("seven", reg::REG_DWORD, {7, 0, 0, 0});
  EXPECT_TRUE(TAPIRegistry::GetBool(kFolder, "seven"));
  EXPECT_TRUE(TAPIRegistry::GetBoolExcept(kFolder, "seven"));
}

// The three names are three ways to fail: "x" is absent, "text" holds digits but is a string, and
// "short" is a DWORD of two bytes. GetInteger reports them with one wording, and GetBool answers
// false for them.
TEST_F(APIRegistryTest, ReadFailuresAndTheirTexts) {
  PutRaw("text", reg::REG_SZ, reg::Utf8ToRegSz("12"));
  PutRaw("short", reg::REG_DWORD, {1, 0});
  PutRaw("number", reg::REG_DWORD, {1, 0, 0, 0});
  PutRaw("seven-bytes", reg::REG_BINARY, {1, 2, 3, 4, 5, 6, 7});
  for (const char* name : {"x", "text", "short"}) {
    EXPECT_EQ(ErrorOf([&] { TAPIRegistry::GetInteger(kFolder, name); }),
              std::string("\"") + name + "\" integer don't exists.");
    EXPECT_FALSE(TAPIRegistry::GetBool(kFolder, name)) << name;
  }
  // GetBoolExcept passes the store's own error on, which names the value.
  EXPECT_NE(ErrorOf([&] { TAPIRegistry::GetBoolExcept(kFolder, "x"); }).find("\"x\""), std::string::npos);
  EXPECT_NE(ErrorOf([&] { TAPIRegistry::GetString(kFolder, "number"); }).find("\"number\""), std::string::npos);
  TAPIRegistry folder(kFolder, true);
  // Three different refusals: a binary value of the wrong length, a value of the wrong type, and
  // no value at all.
  EXPECT_THROW(folder.ReadDateTime("seven-bytes"), RegistryError);
  EXPECT_THROW(folder.ReadDateTime("number"), RegistryError);
  EXPECT_THROW(folder.ReadDateTime("missing"), RegistryError);
  // Moments no date names are refused as they are read, not passed on to a terminal.
  for (double moment : {std::nan(""), 1e300, -1e300, HUGE_VAL, 2958466.0}) {
    // The bits are taken with memcpy, which keeps NaN and infinity intact where a numeric
    // conversion to an integer would be undefined.
    uint64_t bits = 0;
    std::memcpy(&bits, &moment, sizeof bits);
    std::vector<uint8_t> bytes;
    bytes.reserve(8);
    // Shifting by 8 * i puts the lowest byte first, matching the stored order. 2958466.0 is the
    // day after 9999-12-31, the first whole day past the range.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    PutRaw("moment", reg::REG_BINARY, bytes);
    EXPECT_EQ(ErrorOf([&] { folder.ReadDateTime("moment"); }), "\"moment\" is not a date-time from year 1 to 9999")
        << moment;
  }
  // The single byte FF is not valid UTF-8, so it has no UTF-16 form to store; the error still
  // names the value.
  EXPECT_NE(ErrorOf([&] { TAPIRegistry::SetString(kFolder, "bad", "\xFF"); }).find("\"bad\""), std::string::npos);
}

// Reading has a side effect: the folder exists afterwards even when the read itself failed, as
// with GetInteger. Opening with false as the second argument is the way to look without creating.
TEST_F(APIRegistryTest, ReadingAMissingFolderCreatesIt) {
  EXPECT_EQ(TAPIRegistry::GetString("NEW_FOLDER", "a"), "");
  EXPECT_FALSE(TAPIRegistry::GetBool("OTHER_FOLDER", "b"));
  EXPECT_EQ(ErrorOf([] { TAPIRegistry::GetInteger("THIRD_FOLDER", "c"); }), "\"c\" integer don't exists.");
  for (const char* folder : {"NEW_FOLDER", "OTHER_FOLDER", "THIRD_FOLDER"}) {
    reg::HKEY key = nullptr;
    EXPECT_EQ(reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, TAPIRegistry::FolderPath(folder), reg::KEY_READ, &key),
              reg::ERROR_SUCCESS)
        << folder;
    reg::RegCloseKey(key);
  }
  EXPECT_EQ(ErrorOf([] { TAPIRegistry("NEVER_MADE", false); }),
            "Error opening \\SYSTEM\\CurrentControlSet\\Services\\NEVER_MADE");
}

TEST_F(APIRegistryTest, OpeningFailsWhenTheHiveCannotBeWritten) {
  TAPIRegistry::SetString(kFolder, "a", "b");
  // The callback reports by returned text, where an empty text means success, and the one
  // assertion on it is made after the call returns.
  std::string problem = qta::test::RunWithReadOnlyHive(env.hivePath(), []() -> std::string {
    std::string expected = "Error opening \\SYSTEM\\CurrentControlSet\\Services\\QTA_TALVORA_CONF";
    for (bool canCreate : {true, false}) {
      try {
        // Both modes must fail with the same text: a folder that already exists still cannot be
        // opened, since the access mask includes writing.
        TAPIRegistry folder(kFolder, canCreate);
        return "the folder opened";
      } catch (const RegistryError& e) {
        if (e.what() != expected) return std::string("wrong text: ") + e.what();
      }
    }
    // Every class function opens the same way; GetBool alone swallows the failure.
    try {
      TAPIRegistry::GetString(kFolder, "a");
      return "GetString read without opening";
    } catch (const RegistryError& e) {
      if (e.what() != expected) return std::string("wrong text: ") + e.what();
    }
    return TAPIRegistry::GetBool(kFolder, "a") ? "GetBool read true" : "";
  });
  EXPECT_EQ(problem, "");
}

// The order matters. For \" the backslash is doubled first and then the quote gets its own, giving
// \\\". Quotes first would have their new backslash doubled too, leaving the quote bare. Newlines
// and tabs pass through unchanged.
TEST(AddJSONEscapeCodes, EscapesBackslashesThenQuotesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\\\"b\n", "a\\\\\\\"b\n"},     {"", ""}, {"plain", "plain"}, {"\\\\", "\\\\\\\\"}, {"\"\"", "\\\"\\\""},
      {"tab\tstays\r", "tab\tstays\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(TAPIRegistry::AddJSONEscapeCodes(c.in), c.out) << c.in;
  // Five characters go in; the backslash and the quote grow to two each, and the raw newline stays
  // one character, which gives 7.
  EXPECT_EQ(TAPIRegistry::AddJSONEscapeCodes(std::string("a\\\"b\n")).size(), 7u);
}

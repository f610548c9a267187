/*
 * Checks two platform services: values looked up by hive, key and name in the text file that
 * SUITE_SETTINGS_FILE points to, and shared libraries loaded by absolute path. The store tests go
 * through a fixture that redirects the variable to a file of their own and restores it afterwards;
 * the library tests need no set-up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win32/DynamicLibrary.h"
#include "platform/win32/Registry.h"

namespace {

using platform::ReadRegistryString;
using platform::ReadRegistryValue;
using platform::RegistryHive;

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string(SUITE_BINARY_DIR) + "/registry-test-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    old_ = std::getenv("SUITE_SETTINGS_FILE") ? std::getenv("SUITE_SETTINGS_FILE") : "";
    setenv("SUITE_SETTINGS_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    std::remove(path_.c_str());
    setenv("SUITE_SETTINGS_FILE", old_.c_str(), 1);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // reads it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  std::string path_, old_;
};

TEST_F(SettingsStore, FindsAValueUnderItsHiveAndKeyIgnoringCase) {
  Write("; comment\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Quarlith\\Quarlith Tonalis]\n"
        "Install Path=/wrong/\n"
        "[HKEY_CURRENT_USER\\Software\\Quarlith\\Quarlith Tonalis]\n"
        "Other=1\n"
        "install path = /opt/tonalis/ \n");
  EXPECT_EQ(ReadRegistryString(RegistryHive::CurrentUser, "SOFTWARE\\quarlith\\Quarlith Tonalis", "Install Path"),
            "/opt/tonalis/");
  EXPECT_EQ(ReadRegistryString(RegistryHive::LocalMachine, "Software\\Quarlith\\Quarlith Tonalis", "Install Path"),
            "/wrong/");
}

TEST_F(SettingsStore, AbsentStoreKeyOrValueAnswersAbsent) {
  // Nothing has been written yet, so here the file itself is absent.
  EXPECT_FALSE(ReadRegistryString(RegistryHive::CurrentUser, "Software\\Quarlith\\X", "Install Path"));
  Write("[HKEY_CURRENT_USER\\Software\\Quarlith\\X]\nName=1\n");
  EXPECT_FALSE(ReadRegistryString(RegistryHive::CurrentUser, "Software\\Quarlith\\Y", "Name"));
  EXPECT_FALSE(ReadRegistryString(RegistryHive::CurrentUser, "Software\\Quarlith\\X", "Install Path"));
  // A lookup that fails must leave the caller's buffer as it was.
  char out[8] = "keep";
  EXPECT_FALSE(ReadRegistryValue(RegistryHive::CurrentUser, "Software\\Quarlith\\X", "Install Path", out, sizeof out));
  EXPECT_STREQ(out, "keep");
}

TEST_F(SettingsStore, LongValueIsCutToTheBufferAndTerminated) {
  Write("[HKEY_CURRENT_USER\\K]\nV=" + std::string(5000, 'x') + "\n");
  char out[16];
  // The last byte starts as a non-zero mark, so the string ends at 15 characters only if the call
  // writes the terminator there.
  out[15] = '!';
  ASSERT_TRUE(ReadRegistryValue(RegistryHive::CurrentUser, "K", "V", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(15, 'x'));
}

TEST(DynamicLibrary, RefusesRelativePathsAndBareNames) {
  platform::DynamicLibrary lib;
  // The system loader could find this name on its search path, so the refusal has to come from the
  // path check.
  EXPECT_FALSE(lib.Load("libm.so.6"));
  EXPECT_FALSE(lib.Load("./libm.so.6"));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.LoadError(), "not an absolute path");
}

TEST(DynamicLibrary, SaysWhyALoadFailedAndForgetsItAfterOneThatWorks) {
  platform::DynamicLibrary lib;
  EXPECT_FALSE(lib.Load("/nonexistent-folder/libnothing.so"));
  EXPECT_NE(lib.LoadError().find("/nonexistent-folder/libnothing.so"), std::string::npos) << lib.LoadError();
  EXPECT_NE(lib.LoadError().find("No such file"), std::string::npos) << lib.LoadError();
  ASSERT_TRUE(lib.Load("/lib/x86_64-linux-gnu/libm.so.6")) << lib.LoadError();
  EXPECT_EQ(lib.LoadError(), "");
}

TEST(DynamicLibrary, ModuleFolderOfThisProgramEndsWithSeparator) {
  // The address of a function identifies the module whose folder is wanted.
  std::string folder = platform::ModuleFolder(reinterpret_cast<const void*>(&platform::ModuleFolder));
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.front(), '/');
}

}  // namespace

// Shared by the Lumarel library tests: the stand-in libraries' paths and a fixture that
// points the registry value "dsdll" at a chosen path and starts each test from a fresh
// process state (no library, loads allowed, stand-in counts and log empty).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "hosts/lumarel/LumarelStandInControl.h"
#include "tests/support/Deliverables.h"
#include "video/families/lumarel/SupportLibrary.h"

namespace lumareltest {

inline const std::string kStandIn = LUMAREL_STANDIN;
inline const std::string kStandInMissingEntry = LUMAREL_STANDIN_MISSING;
inline const std::string kStandInVersion3 = LUMAREL_STANDIN_V3;

class LumarelLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SUITE_SETTINGS_FILE");
    oldSettings_ = old ? old : "";
    settings_ = folder_ / "settings.ini";
    setenv("SUITE_SETTINGS_FILE", settings_.c_str(), 1);
    video::lumarel::ResetSupportLibraryForTests();
    lumarelstandin::Reset();
  }

  void TearDown() override {
    EXPECT_EQ(video::lumarel::SupportLibraryModule(), nullptr) << "a test left the library loaded";
    setenv("SUITE_SETTINGS_FILE", oldSettings_.c_str(), 1);
  }

  // The registry value "dsdll" holds `path`.
  void Configure(const std::string& path) {
    std::ofstream(settings_) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0]\ndsdll=" << path
                             << "\n";
  }
  // The key is there, without the value.
  void ConfigureKeyOnly() { std::ofstream(settings_) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0]\n"; }

  testsupport::TempFolder folder_;
  std::string settings_;
  std::string oldSettings_;
};

}  // namespace lumareltest

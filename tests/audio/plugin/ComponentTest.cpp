// The outside editor component as a plug-in binds it: found through the registry value
// or beside the plug-in, created once per instance, told about every processed block and
// closed with the plug-in; and a plug-in that works without it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/plugin/TessivarDouble.h"
#include "tests/support/Deliverables.h"

namespace {

namespace fs = std::filesystem;
using vsthost::Plugin;
using vsthost::ProcessMode;

enum class Variant { Working, FactoryFails, NoFactory };

std::string DoublePath(Variant v) {
  switch (v) {
    case Variant::Working:
      return TESSIVAR_DOUBLE;
    case Variant::FactoryFails:
      return TESSIVAR_DOUBLE_NULL;
    default:
      return TESSIVAR_DOUBLE_NOEXPORT;
  }
}

// Each test gets its own copy of the deliverable (so the component is looked up afresh)
// and its own settings store.
class Component : public ::testing::Test {
 protected:
  // The settings variable has to point at this test's store before Load() runs. The settings file
  // itself is not created here, so a test that skips SetInstallPath runs with no install path at
  // all.
  void SetUp() override {
    pluginFolder_ = tmp_.path() / "plugin";
    installFolder_ = tmp_.path() / "install";
    fs::create_directories(pluginFolder_);
    fs::create_directories(installFolder_);
    pluginPath_ = (pluginFolder_ / "QuarlithHighOnly.so").string();
    fs::copy_file(testsupport::DeliverablePath("QuarlithHighOnly"), pluginPath_);
    settings_ = tmp_ / "settings.ini";
    // getenv may return null, which a std::string cannot be built from, so an unset variable is
    // remembered as empty text.
    oldSettings_ = std::getenv("SUITE_SETTINGS_FILE") ? std::getenv("SUITE_SETTINGS_FILE") : "";
    setenv("SUITE_SETTINGS_FILE", settings_.c_str(), 1);
  }
  void TearDown() override {
    // Runs after the test body's locals are gone, so the plug-in is already destroyed. Log
    // pointers from Install point into this library and must not be used past here.
    if (doubleHandle_) dlclose(doubleHandle_);
    setenv("SUITE_SETTINGS_FILE", oldSettings_.c_str(), 1);
  }

  // Rewrites the whole settings file, so the last call in a test wins. It must come before Load().
  void SetInstallPath(const std::string& folder) {
    std::ofstream(settings_) << "[HKEY_CURRENT_USER\\Software\\Quarlith\\Quarlith Tonalis]\nInstall Path=" << folder
                             << "\n";
  }
  // Puts a variant of the component, under the pack's file name, into `folder`, and opens
  // it here too so the test can read its log.
  TessivarDoubleLog* Install(Variant v, const fs::path& folder) {
    const fs::path file = folder / "ATN.pkc";
    fs::copy_file(DoublePath(v), file);
    // Opening the same file twice in one process yields one shared library instance, so the log
    // read here is the one the plug-in's calls write to. This extra reference also keeps the log
    // mapped after the plug-in lets go of the component.
    doubleHandle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(doubleHandle_, nullptr);
    auto getLog = reinterpret_cast<TessivarDoubleLogProc>(dlsym(doubleHandle_, kTessivarDoubleLogExport));
    return getLog ? getLog() : nullptr;
  }
  std::unique_ptr<Plugin> Load() {
    std::string error;
    auto p = Plugin::Load(pluginPath_, &error);
    EXPECT_NE(p, nullptr) << error;
    return p;
  }
  // The plug-in lives only inside this helper, so counts a caller checks afterwards cover its
  // whole life, closing included.
  void ExpectWorkingWithoutEditor() {
    auto p = Load();
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->HasEditor());
    EXPECT_EQ(p->ParamName(0), "Frequency");
    EXPECT_EQ(p->ParamDisplay(0), "1574");
    vsthost::Channels in(2, std::vector<float>(300, 0.25f));
    vsthost::Channels out = p->ProcessSignal(in, 128, ProcessMode::Replacing);
    EXPECT_NE(out[0][0], 0.0f);
  }

  testsupport::TempFolder tmp_;
  fs::path pluginFolder_, installFolder_;
  std::string pluginPath_, settings_, oldSettings_;
  // Holds one library, so a test calls Install at most once.
  void* doubleHandle_ = nullptr;
};

TEST_F(Component, IsCreatedOnceToldOfEveryBlockAndClosedWithThePlugin) {
  SetInstallPath(installFolder_.string());
  TessivarDoubleLog* log = Install(Variant::Working, installFolder_);
  ASSERT_NE(log, nullptr);
  auto p = Load();
  ASSERT_TRUE(p);
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_STREQ(log->packName, "Quarlith Tonalis");
  EXPECT_EQ(log->plugin, p->effect()->object);
  EXPECT_EQ(log->getEditorCalls, 1);
  EXPECT_TRUE(p->HasEditor());

  std::vector<float> a(96, 0.1f), b(96, 0.1f), oa(96), ob(96);
  float* in[2] = {a.data(), b.data()};
  float* out[2] = {oa.data(), ob.data()};
  p->ProcessBlock(in, out, 96, ProcessMode::Replacing);
  EXPECT_EQ(log->processedBlocks, 1);
  // Compares addresses, not samples: the component must receive the very array of output pointers
  // the host passed in.
  EXPECT_EQ(log->lastOutputs, out);
  EXPECT_EQ(log->lastChannels, 2);
  EXPECT_EQ(log->lastFrames, 96);
  // A different length and the other mode show that accumulating blocks are reported too, with
  // their own frame count: 96 first, then 17.
  p->ProcessBlock(in, out, 17, ProcessMode::Accumulating);
  EXPECT_EQ(log->processedBlocks, 2);
  EXPECT_EQ(log->lastFrames, 17);

  p->SetParam(1, 0.5f);
  EXPECT_EQ(log->editorParameterCalls, 1);
  EXPECT_EQ(log->lastParameterIndex, 1);
  EXPECT_FLOAT_EQ(log->lastParameterValue, 0.5f);

  EXPECT_EQ(log->closeCalls, 0);
  // Destroying the plug-in is what triggers the close. The log stays readable because the fixture
  // still holds its own handle.
  p.reset();
  EXPECT_EQ(log->closeCalls, 1);
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_EQ(log->getEditorCalls, 1);
}

TEST_F(Component, WithoutAnInstallPathIsFoundBesideThePlugin) {
  TessivarDoubleLog* log = Install(Variant::Working, pluginFolder_);
  auto p = Load();
  ASSERT_TRUE(p && log);
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_TRUE(p->HasEditor());
}

TEST_F(Component, RelativeInstallPathIsNotSearchedFor) {
  // A relative folder would make the loader look where the host's working folder is.
  SetInstallPath("install");
  const fs::path previous = fs::current_path();
  // From here "install" would resolve to installFolder_, which holds a working component, so a
  // plug-in that accepted relative paths would find it and gain an editor.
  fs::current_path(tmp_.path());
  TessivarDoubleLog* elsewhere = Install(Variant::Working, installFolder_);
  ExpectWorkingWithoutEditor();
  EXPECT_EQ(elsewhere->factoryCalls, 0);
  fs::current_path(previous);
}

TEST_F(Component, MissingFileGivesAWorkingPluginWithoutEditor) {
  SetInstallPath(installFolder_.string());
  ExpectWorkingWithoutEditor();
}

TEST_F(Component, MissingFactoryExportGivesAWorkingPluginWithoutEditor) {
  SetInstallPath(installFolder_.string());
  Install(Variant::NoFactory, installFolder_);
  ExpectWorkingWithoutEditor();
}

TEST_F(Component, FactoryAnsweringNullGivesAWorkingPluginWithoutEditor) {
  SetInstallPath(installFolder_.string());
  TessivarDoubleLog* log = Install(Variant::FactoryFails, installFolder_);
  ExpectWorkingWithoutEditor();
  // One factory call proves the library was found and asked. A null answer must then end the
  // matter, with no editor requested from it.
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_EQ(log->getEditorCalls, 0);
}

}  // namespace

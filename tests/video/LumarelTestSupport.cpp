#include "tests/video/LumarelTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/video/VideoTestSupport.h"

namespace lumareltest {
namespace {

// The process id keeps test programs running side by side apart. Within one process a name gives
// the same path again, which is how TearDown finds the file UseSupportLibrary wrote.
std::filesystem::path ScratchFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("lumarel-" + std::to_string(getpid()) + "-" + name);
}

}  // namespace

std::string StandIn() { return LUMAREL_STANDIN; }
std::string StandInWithoutEntry() { return LUMAREL_STANDIN_MISSING; }
std::string StandInVersion3() { return LUMAREL_STANDIN_V3; }

void UseSupportLibrary(const std::string& library) {
  const std::filesystem::path store = ScratchFile("settings.ini");
  std::ofstream out(store, std::ios::trunc);
  out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0]\n";
  if (!library.empty()) out << "dsdll=" << library << "\n";
  // Closing flushes the text, so the file is complete before the variable names it.
  out.close();
  setenv("SUITE_SETTINGS_FILE", store.c_str(), 1);
}

void SetDialogCommands(int count) {
  std::string commands;
  // A count of 3 gives "1,0;1,0;1,0"; zero or less leaves the string empty.
  for (int i = 0; i < count; ++i) commands += i == 0 ? "1,0" : ";1,0";
  setenv("SUITE_DIALOG_COMMANDS", commands.c_str(), 1);
}

const videohost::VideoPlugin& Adapter() { return videotest::Plugin("vextralumarel"); }

std::unique_ptr<videohost::VideoPlugin> FreshAdapter(const std::string& tag) {
  const std::filesystem::path copy = ScratchFile(tag + ".fex");
  std::filesystem::copy_file(videotest::DeliverablePath("vextralumarel"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  std::string error;
  auto plugin = videohost::VideoPlugin::Load(copy.string(), error);
  // The loaded library keeps its mapping; the file itself is no longer needed.
  std::filesystem::remove(copy);
  // Thrown after the removal, so a failed load leaves no copy behind.
  if (!plugin) throw std::runtime_error(error);
  return plugin;
}

std::unique_ptr<videohost::EffectSession> OpenAdapter(const videohost::VideoPlugin& plugin, bool singleInput) {
  const video::Guid classId = singleInput ? video::MakeGuid("{7F2BA0A9-2C12-4A43-B000-684929B96356}")
                                          : video::MakeGuid("{284DFC5A-C93C-4064-941E-880C6452A021}");
  auto session = std::make_unique<videohost::EffectSession>(plugin, classId);
  session->DefineParameters();
  return session;
}

void LumarelTest::SetUp() {
  UseSupportLibrary(StandIn());
  SetDialogCommands(1);
  standin::Reset();
}

void LumarelTest::TearDown() { std::filesystem::remove(ScratchFile("settings.ini")); }

std::string Address(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

std::vector<std::string> EntryNames() {
  std::vector<std::string> names;
  // A line without a space is kept whole, because find then returns npos.
  for (const std::string& line : standin::Calls()) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

videohost::HostClip StillClip(videohost::HostFrame& frame, int32_t frames) {
  videohost::HostClip clip;
  clip.frameCount = frames;
  // The clip holds only a reference, so the frame must outlive it.
  clip.borrow = [&frame](int32_t) { return &frame; };
  return clip;
}

}  // namespace lumareltest

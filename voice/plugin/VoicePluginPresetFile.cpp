// Preset texts read from files in the data folder instead of the built-in table. The file is
// read and checked whole before the plug-in's lock is taken, so a slow disk never holds up the
// audio thread and a damaged file never leaves half a preset behind.
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win32/MessageBox.h"
#include "voice/engine/DataFilePath.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/base/PresetTextTable.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

constexpr const char* kCaption = "Melkora Pro";
constexpr const char* kMissingFolder = "The directory C:MelkoraData does not exist !\nPlease reinstall the plug-in !";
constexpr const char* kExtension = ".txt";

// The file of a preset name in the data folder; empty when there is no data folder or the
// name would lead out of it.
std::string PresetFilePath(const char* name) {
  if (name == nullptr || *name == 0) return {};
  if (std::string_view(name).find_first_of("/\\") != std::string_view::npos) return {};
  return DataFilePath((std::string(name) + kExtension).c_str());
}

bool ReadPresetFile(const char* name, PresetTextTable::Settings& settings) {
  const std::string path = PresetFilePath(name);
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  return PresetTextTable::ReadComplete(text, settings);
}

}  // namespace

bool VoicePlugin::LoadPresetFile(const char* name) {
  if (!processor_) return false;
  PresetTextTable::Settings settings;
  if (!ReadPresetFile(name, settings)) {
    platform::ShowMessage(kCaption, kMissingFolder);
    return false;
  }
  std::lock_guard<platform::CriticalSection> lock(lock_);
  PresetTextTable::Store(processor_->parameters, settings);
  return true;
}

/*
 * Builds the full path of a model data file from a name that may carry a fixed Windows folder.
 * DataDirectory tries the environment variable, then a folder beside the module, then the data
 * folders, and DataFilePath appends the cleaned name to the result. Nothing is cached, so each
 * call searches again, and an empty string means failure.
 */
#include "voice/engine/DataFilePath.h"

#include <atomic>
#include <string_view>

#include "platform/win32/DataFolders.h"
#include "platform/win32/DynamicLibrary.h"
#include "platform/win32/Environment.h"
#include "voice/model/EngineLog.h"

namespace {

constexpr const char* kDataDirVariable = "MELKORA_DATA_DIR";
constexpr const char* kBesideLibrary = "MelkoraData/";
constexpr const char* kBelowDataDir = "Corvath Studio/Data/Melkora/";
constexpr std::string_view kFixedFolder = "c:\\chorvane\\";

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Folds only ASCII capitals of text, so prefix must already be lower case.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string DataDirectory() {
  if (const std::string dir = platform::ProcessVariable(kDataDirVariable); !dir.empty()) {
    const std::string path = WithSlash(dir);
    // A variable that names no directory is passed over and the search goes on.
    if (platform::IsDirectory(path)) return path;
  }
  // The folder of the library (or program) this code is linked into.
  const std::string beside = platform::ModuleFolder(reinterpret_cast<const void*>(&DataDirectory));
  if (!beside.empty() && platform::IsDirectory(beside + kBesideLibrary)) return beside + kBesideLibrary;
  std::string xdg = platform::FindDataFolder(kBelowDataDir);
  if (xdg.empty()) {
    static std::atomic<bool> reported{false};
    // The atomic exchange lets one caller log this per process, even across threads.
    if (!reported.exchange(true)) EngineLogPrintf(nullptr, "Melkora: no data directory found; model data not loaded\n");
  }
  return xdg;
}

std::string DataFilePath(const char* name) {
  if (name == nullptr) return {};
  std::string directory = DataDirectory();
  if (directory.empty()) return {};
  std::string_view rest = name;
  // Must come before the slashes are turned, since the prefix holds backslashes.
  // "C:\Chorvane\a\b.bin" leaves "a/b.bin" to append.
  if (StartsWithFolded(rest, kFixedFolder)) rest.remove_prefix(kFixedFolder.size());
  std::string file(rest);
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  while (!file.empty() && file.front() == '/') file.erase(file.begin());
  if (file.empty()) return {};
  return directory + file;
}

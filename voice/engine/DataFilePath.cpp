#include "voice/engine/DataFilePath.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "voice/model/EngineLog.h"

namespace {

constexpr const char* kDataDirVariable = "MELKORA_DATA_DIR";
constexpr const char* kBesideLibrary = "MelkoraData/";
constexpr const char* kBelowDataDir = "Corvath Studio/Data/Melkora/";
constexpr std::string_view kFixedFolder = "c:\\chorvane\\";

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The folder holding the library (or program) this code is linked into.
std::string LibraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&DataDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FromXdgDataDirs() {
  std::string home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != 0) {
    home = xdg;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && *h != 0) {
    home = std::string(h) + "/.local/share";
  }
  if (!home.empty()) {
    const std::string candidate = WithSlash(home) + kBelowDataDir;
    if (IsDirectory(candidate)) return candidate;
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs != nullptr && *dirs != 0 ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    if (!dir.empty()) {
      const std::string candidate = WithSlash(std::string(dir)) + kBelowDataDir;
      if (IsDirectory(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return {};
}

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
  if (const char* dir = std::getenv(kDataDirVariable); dir != nullptr && *dir != 0) {
    const std::string path = WithSlash(dir);
    if (IsDirectory(path)) return path;
  }
  if (const std::string beside = LibraryFolder(); !beside.empty() && IsDirectory(beside + kBesideLibrary)) {
    return beside + kBesideLibrary;
  }
  std::string xdg = FromXdgDataDirs();
  if (xdg.empty()) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) EngineLogPrintf(nullptr, "Melkora: no data directory found; model data not loaded\n");
  }
  return xdg;
}

std::string DataFilePath(const char* name) {
  if (name == nullptr) return {};
  std::string directory = DataDirectory();
  if (directory.empty()) return {};
  std::string_view rest = name;
  if (StartsWithFolded(rest, kFixedFolder)) rest.remove_prefix(kFixedFolder.size());
  std::string file(rest);
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  while (!file.empty() && file.front() == '/') file.erase(file.begin());
  if (file.empty()) return {};
  return directory + file;
}

/*
 * Tries the XDG data folders in order of precedence and returns the first candidate that exists as
 * a folder. The environment is read afresh at each call.
 */
#include "platform/win32/DataFolders.h"

#include <sys/stat.h>

#include "platform/win32/Environment.h"

namespace platform {
namespace {

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

bool IsDirectory(const std::string& path) {
  // stat follows symbolic links, which is why a link to a folder counts.
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FindDataFolder(std::string_view below) {
  std::string home = ProcessVariable("XDG_DATA_HOME");
  if (home.empty()) {
    if (const std::string h = ProcessVariable("HOME"); !h.empty()) home = h + "/.local/share";
  }
  if (!home.empty()) {
    const std::string candidate = WithSlash(home) + std::string(below);
    if (IsDirectory(candidate)) return candidate;
  }
  const std::string dirs = ProcessVariable("XDG_DATA_DIRS");
  // The view points into dirs, so dirs must live as long as the loop.
  std::string_view list = !dirs.empty() ? std::string_view(dirs) : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    // Empty entries are skipped: "/a::/b" tries only /a and /b.
    if (!dir.empty()) {
      const std::string candidate = WithSlash(std::string(dir)) + std::string(below);
      if (IsDirectory(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace platform

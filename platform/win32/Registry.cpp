/*
 * Looks up string values in a sectioned text file. ReadRegistryString asks SettingsStorePath for
 * the file and scans it from the top at each call, so nothing is cached and a changed file or
 * variable shows at the next lookup. ReadRegistryValue puts the result in a caller's buffer, and
 * WriteSettingsStore produces the same format.
 */
#include "platform/win32/Registry.h"

#include <cstdlib>
#include <fstream>

#include "platform/Text.h"
#include "platform/win32/Environment.h"

namespace platform {
namespace {

const char* HiveName(RegistryHive hive) {
  return hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Trimmed(const std::string& s) {
  // The carriage return is in the set so that files with CRLF line ends read the same.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string SettingsStorePath() {
  // A variable that is set but empty counts as unset. With none of the three usable the path is
  // empty, and lookups answer nothing.
  if (const char* file = std::getenv("SUITE_SETTINGS_FILE"); file && *file) return file;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.config";
  else
    return {};
  return base + "/quarlith-suite/settings.ini";
}

void UseSettingsStore(const std::string& path) { SetProcessVariable("SUITE_SETTINGS_FILE", path); }

bool WriteSettingsStore(const std::string& path, RegistryHive hive, const std::string& keyPath,
                        const std::string& valueName, const std::string& value) {
  std::ofstream out(path, std::ios::trunc);
  out << '[' << HiveName(hive) << '\\' << keyPath << "]\n" << valueName << '=' << value << '\n';
  // Flushing before the test brings out write errors; a file that did not open also gives false,
  // as when its folder is missing.
  return static_cast<bool>(out.flush());
}

std::optional<std::string> ReadRegistryString(RegistryHive hive, const std::string& keyPath,
                                              const std::string& valueName) {
  std::string path = SettingsStorePath();
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;

  const std::string wantedSection = std::string(HiveName(hive)) + "\\" + keyPath;
  bool inKey = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trimmed(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      // Each section line switches this on or off, so a key may appear in several sections; the
      // first matching name in file order wins.
      inKey = SameIgnoringCase(t.substr(1, t.size() - 2), wantedSection);
      continue;
    }
    if (!inKey) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    // The line splits at its first '=', so "a=b=c" gives name "a" and value "b=c". Blanks around
    // both are dropped.
    if (SameIgnoringCase(Trimmed(t.substr(0, eq)), valueName)) return Trimmed(t.substr(eq + 1));
  }
  return std::nullopt;
}

bool ReadRegistryValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName, char* out,
                       size_t capacity) {
  std::optional<std::string> value = ReadRegistryString(hive, keyPath, valueName);
  if (!value) return false;
  CopyText(out, capacity, value->c_str());
  return true;
}

}  // namespace platform

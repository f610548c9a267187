// Registry values, read from a small settings store in place of the system registry.
//
// The store is a text file: "[HIVE\key\path]" section lines, then "name=value" lines.
// Hives are HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE; key paths and value names compare
// without regard to case, as the registry does. The file is $SUITE_SETTINGS_FILE when
// that is set, else $XDG_CONFIG_HOME/quarlith-suite/settings.ini (~/.config when unset).
// Lookups only read; nothing here writes the store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// Path of the store the lookups read.
std::string SettingsStorePath();

// Makes `path` the store of this process and of every library it loads (it sets
// $SUITE_SETTINGS_FILE); for test hosts. Call it before other threads start.
void UseSettingsStore(const std::string& path);

// Writes a store holding one string value, replacing the file; false when it cannot be
// written. For test hosts that configure what a plug-in reads.
bool WriteSettingsStore(const std::string& path, RegistryHive hive, const std::string& keyPath,
                        const std::string& valueName, const std::string& value);

// The value's text, or nothing when the store, key or value is absent.
std::optional<std::string> ReadRegistryString(RegistryHive hive, const std::string& keyPath,
                                              const std::string& valueName);

// Copies the value into out, cut to capacity - 1 bytes and terminated. False when absent.
bool ReadRegistryValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName, char* out,
                       size_t capacity);

}  // namespace platform

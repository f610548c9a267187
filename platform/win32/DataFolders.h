// Folders on disk as the Windows shell names them: whether a folder exists, and the
// application-data folders, which here are the XDG data folders. Allocates; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when `path` names an existing folder (or a link to one).
bool IsDirectory(const std::string& path);

// The first data folder that holds the folder `below`, with `below` appended: the user's
// own ($XDG_DATA_HOME, else $HOME/.local/share), then each of $XDG_DATA_DIRS in turn
// (else /usr/local/share and /usr/share). Empty when none holds it.
std::string FindDataFolder(std::string_view below);

}  // namespace platform

// Product packs of the audio plug-ins: the pack name the component factory is given and
// that names the registry key, and the component file in the pack's install folder.
#pragma once

#include <string>

#include "audio/framework/Generation.h"
#include "audio/framework/Tessivar.h"

AUDIO_GENERATION_BEGIN

struct ProductPack {
  const char* name;
  const char* componentFile;
};

// The pack of this name, or null for a name outside the table.
const ProductPack* FindProductPack(const char* packName);

// Reads the pack's install folder from the registry value `valueName` under
// HKEY_CURRENT_USER "Software\Quarlith\<pack>". Only an absolute folder is taken.
bool ReadInstallPath(const char* packName, const char* valueName, std::string& out);

// The component factory of the pack, loaded once per process on first use from the install
// folder, else from this module's own folder, by full path only; null when the file or
// its export is missing. The library stays loaded until this module is unloaded.
CreateTessivarProc ComponentFactory(const char* packName);

AUDIO_GENERATION_END

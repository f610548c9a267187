/*
 * Turns a pack name into the factory function of its component: the name is found in a fixed
 * table, the folder comes from the registry or else from this module's own location, and the
 * library there is loaded. The outcome, null included, is kept in one process-wide record that
 * later calls read.
 */
#include "audio/framework/ProductPack.h"

#include <cstring>
#include <mutex>

#include "platform/win32/DynamicLibrary.h"
#include "platform/win32/Registry.h"

AUDIO_GENERATION_BEGIN

namespace {

const ProductPack kPacks[] = {
    {"Quarlith Tonewright", "ATW.pkc"}, {"Quarlith Brisalt", "ABR.pkc"},  {"Quarlith Corevane", "ACV.pkc"},
    {"Quarlith Tonalis", "ATN.pkc"},    {"Quarlith Workhaven", "AWH.pkc"},
};

// Paths the component is loaded from fit the system's path buffer; a longer one is not cut
// (that could name another file) but refused.
constexpr size_t kMaxPath = 260;

struct ComponentLibrary {
  std::once_flag once;
  platform::DynamicLibrary library;
  CreateTessivarProc factory = nullptr;
};

ComponentLibrary& TheComponentLibrary() {
  static ComponentLibrary component;
  return component;
}

}  // namespace

const ProductPack* FindProductPack(const char* packName) {
  if (packName == nullptr) return nullptr;
  for (const ProductPack& pack : kPacks)
    if (std::strcmp(pack.name, packName) == 0) return &pack;
  return nullptr;
}

bool ReadInstallPath(const char* packName, const char* valueName, std::string& out) {
  std::optional<std::string> value = platform::ReadRegistryString(
      platform::RegistryHive::CurrentUser, std::string("Software\\Quarlith\\") + packName, valueName);
  // A relative or empty value counts as missing, and `out` then keeps what it held.
  if (!value || value->empty() || (*value)[0] != '/') return false;
  out = *value;
  return true;
}

CreateTessivarProc ComponentFactory(const char* packName) {
  const ProductPack* pack = FindProductPack(packName);
  // An unknown name leaves before the once flag is touched, so it cannot use up the single
  // attempt.
  if (pack == nullptr) return nullptr;
  ComponentLibrary& component = TheComponentLibrary();
  // The first known pack to arrive settles folder and file; later calls get the same pointer
  // whichever known pack they name, and a failed load is not retried. Simultaneous first callers
  // wait here, so the read after it needs no lock.
  std::call_once(component.once, [&] {
    std::string folder;
    if (!ReadInstallPath(pack->name, "Install Path", folder))
      folder = platform::ModuleFolder(reinterpret_cast<const void*>(&ComponentFactory));
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    const std::string path = folder + pack->componentFile;
    // 259 characters pass and 260 are refused, which leaves room for the terminating null.
    if (path.size() >= kMaxPath || !component.library.Load(path)) return;
    component.factory = reinterpret_cast<CreateTessivarProc>(component.library.Symbol(kCreateTessivarExport));
  });
  return component.factory;
}

AUDIO_GENERATION_END

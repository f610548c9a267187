// The plug-in object of the MELKORAPRESET deliverable.
#include <new>

#include "platform/gui/BitmapResources.h"
#include "voice/plugin/MelkoraBitmaps.h"
#include "voice/model/ResonanceTables.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

// The resonance tables are built while the library loads, so that no audio thread pays for them.
[[maybe_unused]] const bool kResonanceTablesBuiltAtLoad = (BuildResonanceTables(), true);

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  // The editor's bitmaps are this module's resources.
  platform::gui::SetModuleBitmaps(&MelkoraBitmaps());
  try {
    return new VoicePlugin(audioMaster);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

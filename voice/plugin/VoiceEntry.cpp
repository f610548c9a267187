// The plug-in object of the MELKORAPRESET deliverable.
#include <new>

#include "platform/gui/BitmapResources.h"
#include "voice/plugin/MelkoraBitmaps.h"
#include "voice/plugin/VoicePlugin.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  // The editor's bitmaps are this module's resources.
  platform::gui::SetModuleBitmaps(&MelkoraBitmaps());
  try {
    return new VoicePlugin(audioMaster);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The plug-in object of the MELKORAPRESET deliverable.
#include <new>

#include "voice/shell/VoicePlugin.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    return new VoicePlugin(audioMaster);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The VST 2 entry point, compiled into every VST 2 deliverable. Linux hosts look up
// VSTPluginMain and then main; both names are this one function.
#include "platform/vst2/AudioEffect.h"

#define VST_EXPORT extern "C" __attribute__((visibility("default")))

VST_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  if (audioMaster == nullptr) return nullptr;
  if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AudioEffect* plugin = createEffectInstance(audioMaster);
  return plugin ? plugin->getAeffect() : nullptr;
}

// `main` cannot be declared under its own name in C++; the assembler name gives the export.
VST_EXPORT AEffect* VstMainEntry(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));

// The maker's outside editor and help component, as an audio plug-in uses it. One file per
// product pack ("ATN.pkc" and the like) exports the factory CreateTessivar; each plug-in
// instance gets one object, tells it about every processed block, takes its editor and
// closes it when the plug-in goes.
#pragma once

#include "platform/vst2/AudioEffect.h"

class Tessivar {
 public:
  virtual void ProcessedBlock(int channels, float** outputs, int frames) = 0;
  virtual AEffGUIEditor* GetEditor() = 0;
  virtual void Close() = 0;

 protected:
  ~Tessivar() = default;
};

extern "C" {
using CreateTessivarProc = Tessivar* (*)(AudioEffectX* plugin, const char* packName);
}

constexpr const char* kCreateTessivarExport = "CreateTessivar";

// CClip: a hard clipper. The signal is amplified by a drive gain (0 to 60 dB), every sample
// is limited to -1 .. 1, and the result is scaled by an output level (the square of the
// Level parameter). Allocates nothing and holds no state; Update and Process run under the
// block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CClip : public CFilter {
 public:
  enum Parameter { kClip, kLevel, kParameterCount };

  CClip();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CClip(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLcl"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override { return true; }
  void Update() override;

  float GetDrive() const { return drive; }
  float GetOutputGain() const { return outputGain; }

 private:
  float drive = 1;
  float outputGain = 0;
};

AUDIO_GENERATION_END

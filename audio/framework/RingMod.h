// CRingMod: multiplies the signal by a sine carrier riding on a constant,
// y = x * (1 + depth * sin(phase)): a tremolo at small depth, a ring modulator that keeps
// the dry signal at full depth and audio rates. Allocates nothing; Process runs under the
// block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CRingMod : public CFilter {
 public:
  enum Parameter { kFrequency, kAmount, kParameterCount };

  CRingMod();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CRingMod(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLrm"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;

  double GetIncrement() const { return increment; }
  float GetDepth() const { return depth; }

 private:
  float depth = 0;
  double phase = 0;  // radians; grows until the next Reset
  double increment = 0;
};

AUDIO_GENERATION_END

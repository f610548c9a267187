// CNoiseFilter: a source of coloured noise that ignores its input. White noise from the
// run-time generator passes a one-pole low pass that darkens it as Filter rises, while the
// output gain rises to hold the level up. Allocates nothing and takes no lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CNoiseFilter : public CFilter {
 public:
  enum Parameter { kSignal, kFilter, kParameterCount };

  CNoiseFilter();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CNoiseFilter(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLnz"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;

  float GetOutputGain() const { return outputGain; }
  float GetNewWeight() const { return newWeight; }

 private:
  float outputGain = 0;
  float newWeight = 1;
  float keepWeight = 0;
  float noiseState[2] = {0, 0};
};

AUDIO_GENERATION_END

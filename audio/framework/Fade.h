// CFade: a gain that falls to silence along a square law. Allocates nothing; Process and
// Update run under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

// The display of a level parameter p: "%.2f" of 20 log10(p), or "-150" at or below 3.16e-8.
void WriteLevelDecibels(float p, char* out);

class CFade : public CFilter {
 public:
  enum Parameter { kFade, kParameterCount };

  CFade();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CFade(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLfd"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override { return true; }
  void Update() override;

  float GetGain() const { return gain; }

 private:
  float gain = 1;
};

AUDIO_GENERATION_END

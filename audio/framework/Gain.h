// CGain: a gain of -20..+20 dB on both channels. Allocates nothing; Process and Update run
// under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CGain : public CFilter {
 public:
  enum Parameter { kGain, kParameterCount };

  CGain();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CGain(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLgn"); }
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

// Both channels scaled by one factor, for the level blocks.
void ApplyGain(float* in[2], float* out[2], unsigned frames, bool accumulate, float gain);

AUDIO_GENERATION_END

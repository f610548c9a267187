// CRectifier: the buzz of the Insectoid. Each channel is full-wave rectified and doubled,
// its offset taken out by subtracting the mean of the last 200 rectified samples, and the
// result mixed with the dry signal by Rectify.
// Allocates nothing; Process and Update run under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CRectifier : public CFilter {
 public:
  enum Parameter { kRectify, kParameterCount };
  // The averaging ring, in samples at every sample rate.
  static constexpr int kRingLength = 200;

  CRectifier();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CRectifier(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLrc"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;

  float GetSum(int channel) const { return sums[channel]; }
  int GetPosition() const { return position; }

 private:
  float rings[2][kRingLength] = {};
  // Running sums of the rings; kept up sample by sample, never recomputed from them.
  float sums[2] = {0, 0};
  int position = 0;  // the slot written last, shared by both channels
  float wet = 0;
  float dry = 1;
};

AUDIO_GENERATION_END

// CMonoFilter: mixes the two channels to one (summed, not halved) and pans the result
// with equal power. Allocates nothing; Process and Update run under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CMonoFilter : public CFilter {
 public:
  enum Parameter { kPan, kParameterCount };

  CMonoFilter();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CMonoFilter(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLmn"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  void Update() override;

  float GetLeftGain() const { return leftGain; }
  float GetRightGain() const { return rightGain; }

 private:
  float leftGain = 0;
  float rightGain = 0;
};

AUDIO_GENERATION_END

// CFade: a gain that falls to silence along a square law. Allocates nothing; Process and
// Update run under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

class CFade : public CFilter {
 public:
  enum Parameter { kFade, kParameterCount };

  CFade();

  CFilterInterface* Clone() override { return CloneBlock(*this); }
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

// CDelay: a cross-channel delay. Each output channel carries its own input dry and the
// other channel's input delayed, which widens a stereo image.
// Allocates its lines in Start (and resamples them when a delay changes in Update); frees
// them in Stop. Process, Update, Start and Stop run under the block's lock.
#pragma once

#include "audio/framework/DelayLine.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CDelay : public CFilter {
 public:
  enum Parameter { kDelayLeft, kDelayRight, kMix, kParameterCount };

  CDelay();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CDelay(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLdl"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Start() LIFECYCLE_OVERRIDE;
  void Stop() LIFECYCLE_OVERRIDE;
  void Update() override;

  const CDelayLine& GetLine(int channel) const { return lines[channel]; }

 private:
  CDelayLine lines[2];  // line c feeds output c with the other channel's input
  float wet = 0;
  float dry = 1;
};

AUDIO_GENERATION_END

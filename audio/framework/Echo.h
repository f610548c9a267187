// CEcho: two independent echo taps, A and B, added to the dry signal. Each tap is a damped
// feedback delay whose feedback crosses between the channels, so repeats alternate left
// and right. Both channels' lines are read before either is written, so an echo crosses
// from left to right after exactly as many samples as from right to left. Line memory lives from Start to Stop (a delay change in Update resamples it);
// Process, Update, Start and Stop run under the block's lock.
#pragma once

#include "audio/framework/DelayLine.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class EchoTap {
 public:
  // A delay d above 0.0001 samples makes the tap active with lines of trunc(d) + 1 samples;
  // anything else only turns it off.
  void Configure(int channels, double delay, float wetGain, float feedbackGain, float damping);
  void Start();
  void Stop();
  void Reset();
  // One step of channel a in two halves: Read gives the damped echo, times the wet gain;
  // Feed then writes the echo times the feedback plus the input x into the other channel's
  // line. Inactive, Read gives 0 and Feed writes nothing.
  float Read(int a);
  void Feed(int a, float x);

  bool IsActive() const { return active; }
  const CDelayLine& GetLine(int channel) const { return lines[channel]; }

 private:
  CDelayLine lines[2];
  int channels = 0;
  float wet = 0;
  float feedback = 0;
  float damping = 0;     // weight of the sample read from the line
  float complement = 0;  // weight of the previous damped sample
  float states[2] = {0, 0};
  bool active = false;
};

class CEcho : public CFilter {
 public:
  enum Parameter { kDelayA, kDelayB, kFeedback, kDamping, kMix, kParameterCount };

  CEcho();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CEcho(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLec"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Start() LIFECYCLE_OVERRIDE;
  void Stop() LIFECYCLE_OVERRIDE;
  void Update() override;

  const EchoTap& GetTap(int i) const { return taps[i]; }

 private:
  EchoTap taps[2];
  float mix = 0;
  float dry = 1;
};

AUDIO_GENERATION_END

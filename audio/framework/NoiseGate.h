// CNoiseGate: mutes a stereo signal while it stays below a threshold. Any sample whose
// magnitude reaches the threshold starts a linear fade-in at the attack rate; once the gain
// is fully open it fades out at the release rate unless louder samples re-open it. Both
// channels share one gain; there is no hold time.
// A first-generation block. Allocates nothing; Process and Update run under the block's
// lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CNoiseGate : public CFilter {
 public:
  enum Parameter { kThreshold, kAttack, kRelease, kParameterCount };
  enum State { kClosed, kOpening, kClosing };

  CNoiseGate();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CNoiseGate(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLng"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;

  float GetGain() const { return static_cast<float>(gain); }
  int GetGateState() const { return gateState; }
  float GetThreshold() const { return threshold; }
  float GetAttackStep() const { return attackStep; }
  float GetReleaseStep() const { return releaseStep; }

 private:
  float attackStep = 0;
  float releaseStep = 0;
  float threshold = 0;
  float negativeThreshold = 0;
  int gateState = kClosed;
  // Shared by both channels. Held in double so that thousands of equal steps add up to the
  // stated ramp times within a frame (in float a 1.7 s release came out 70 frames short).
  double gain = 0;
};

AUDIO_GENERATION_END

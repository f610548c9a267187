// CEcho: two independent echo taps, A and B, added to the dry signal. Each tap is a damped
// feedback delay whose feedback crosses between the channels, so repeats alternate left
// and right. Both channels' lines are read before either is written, so an echo crosses
// from left to right after exactly as many samples as from right to left. Line memory lives
// from Start to Stop (a delay change in Update resamples it); processing allocates nothing.
// Process, Update, Start and Stop run under the block's lock.
#pragma once

#include "audio/framework/DelayLine.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class EchoTap {
 public:
  static constexpr int kMaxPiece = 256;  // frames of one RunPieces at most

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

  // The most frames the tap can run in one piece of RunPieces: every read of a piece then
  // comes from a write before it, the line's delay. 0 when it cannot run by pieces (a used
  // line without memory); an inactive tap sets no limit.
  int PieceLimit() const;
  // Both taps over n frames of both channels, as Read and Feed of a then b would run them
  // frame after frame, with out[j][i] = (echo of a + echo of b) + dry · x[j][i] stored or
  // added. Each tap's flag says it is active; an inactive tap adds 0 and writes nothing.
  template <bool UseA, bool UseB>
  static void RunPieces(EchoTap& a, EchoTap& b, const float* const x[2], float* const out[2], float dry, int n,
                        bool accumulate);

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
  // The same processing frame by frame, Read and Feed per tap: the form the piecewise road
  // of Process must equal.
  bool ProcessPlain(float* in[2], float* out[2], unsigned frames, bool accumulate);

  const EchoTap& GetTap(int i) const { return taps[i]; }

 private:
  bool ProcessFrames(float* in[2], float* out[2], unsigned frames, bool accumulate);

  EchoTap taps[2];
  float mix = 0;
  float dry = 1;
};

AUDIO_GENERATION_END

// CChorus: up to four chorus voices over a stereo signal. Each voice owns a delay line per
// channel whose delay swings around a base delay under a cosine LFO; the LFO's rate and
// depth are drawn afresh, at random, on every cycle. Part of each voice's output feeds back
// into its line; the voices are summed, scaled and added to the dry signal.
// Line memory is allocated in Start (and in Update for a voice that becomes active while the
// block runs; in the first generation, which has no Start, in every Update that configures a
// voice) and freed in Stop or with the block; Process and Update run under the block's lock.
#pragma once

#include "audio/framework/DelayLine.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

struct ChorusLfo {
  double depth = 0;          // samples
  double depthJitter = 0;    // 0..1
  double rateIncrement = 0;  // radians per sample
  double rateJitter = 0;     // 0..1
  double phaseOffset = 0;    // radians by which channel 1 lags channel 0
  int channelCount = 0;
  double phase[2] = {0, 0};
  double increment[2] = {0, 0};
  double currentDepth[2] = {0, 0};
  bool depthPending[2] = {false, false};
  float output[2] = {0, 0};  // delay offset in samples

  void Configure(int channels, double depth, double depthJitter, double rate, double rateJitter, double phase,
                 double sampleRate, bool restart);
  void Step();
  // Step without its cosine: the wrap, the draws and the phase move, leaving each
  // channel's new phase and depth, from which the output follows.
  void Advance();
};

// output = cos(phase) x depth as a float, for n pairs: exactly what the LFO step computes
// with the library's cosine. A short polynomial gives the cosine to within 2^-48; a value
// whose float is not settled by that margin (it lies next to the midpoint between two
// floats, or is near zero) is computed again with the library's cosine.
void LfoOffsets(const double* phase, const double* depth, float* output, int n);
// The same on the road of processors without AVX2, whichever processor runs it.
void LfoOffsetsTwoAtATime(const double* phase, const double* depth, float* output, int n);

struct ChorusVoice {
  CDelayLine lines[2];
  ChorusLfo lfo;
  int channelCount = 0;
  double baseDelay = 0;  // samples
  float level = 0;
  float feedback = 0;

  float Process(int channel, float x);
  void Reset();
};

class CChorus : public CFilter {
 public:
  enum Parameter {
    kLayers,
    kDelay,
    kFeedback,
    kLfoRate,
    kLfoDepth,
    kRateRand,
    kDepthRand,
    kPhaseDelay,
    kMix,
    kParameterCount
  };
  static constexpr int kVoices = 4;

  CChorus();
  ~CChorus() override;

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CChorus(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLch"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  // The sample-by-sample form the fast road must equal: each voice stepped, read and
  // written one sample at a time.
  bool ProcessPlain(float* in[2], float* out[2], unsigned frames, bool accumulate);
  bool Reset() override;
  void Start() LIFECYCLE_OVERRIDE;
  void Stop() LIFECYCLE_OVERRIDE;
  void Update() override;

  int GetVoiceCount() const { return voiceCount; }
  const ChorusVoice& GetVoice(int i) const { return voices[i]; }

 private:
  void FreeVoices();
  // No active voice's LFO wraps or passes its pending quarter turn in the next n steps.
  bool LfosQuietFor(int n) const;

  ChorusVoice voices[kVoices];
  int voiceCount = 1;
  float wet = 0;
  float dry = 1;
  bool started = false;
};

AUDIO_GENERATION_END

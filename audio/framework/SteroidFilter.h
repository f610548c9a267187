// CSteroidFilter: the multi filter's LFO-swept biquad (its 16-point table, shapes,
// interpolation and random glide) run as a cascade of 1 to 8 identical sections per channel
// with feedback around the cascade. With the all-pass type it is a phaser.
// Allocates nothing; Process and Update run under the block's lock.
#pragma once

#include <cstdint>

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Filter.h"
#include "audio/framework/MultiFilter.h"

AUDIO_GENERATION_BEGIN

class CSteroidFilter : public CFilter {
 public:
  enum Parameter {
    kFilter,
    kFrequency,
    kQ,
    kGain,
    kLfo,
    kRate,
    kMagnitude,
    kPhase,
    kStages,
    kFeedback,
    kMix,
    kParameterCount
  };
  static constexpr int kPoints = CMultiFilter::kPoints;
  static constexpr int kMaxStages = 8;

  CSteroidFilter();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CSteroidFilter(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLsf"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;
  // The same processing written sample by sample, FilterSample per stage: the form the fast
  // road above must equal.
  bool ProcessPlain(float* in[2], float* out[2], unsigned frames, bool accumulate);

  int GetStages() const { return stages; }
  // The largest piece the feedback road runs at once.
  static constexpr int kMaxPiece = 64;
  int GetChannelOffset() const { return channelOffset; }
  const LfoPoint& GetPoint(int k) const { return points[k]; }
  float GetFeedback() const { return feedback; }

 private:
  // The feedback loop over a piece of both channels as two lanes of one vector, FilterSample's
  // arithmetic in each lane; false, with nothing changed, when the piece meets an input or an
  // output that FilterSample would replace (then it runs sample by sample instead).
  // The coefficient sets come from `sets`, frame by frame.
  template <class Sets>
  bool RunFeedbackLanes(Sets& sets, const float* const x[2], float* const y[2], int n);

  LfoPoint points[kPoints];
  BiquadCoefficients blended[2];
  BiquadSection sections[2][kMaxStages];
  float feedbackStates[2] = {0, 0};
  float rateHz = 0;
  double increment = 0;  // table points per sample
  double phase = 0;      // in table points; grows without wrapping
  int channelOffset = 0;  // table points by which channel 1 runs ahead
  bool randomMode = false;
  bool fixed = false;  // every table point has the same coefficients
  LfoGlide glide;
  float wet = 1;
  float dry = 0;
  float feedback = 0;
  int stages = 1;
};

AUDIO_GENERATION_END

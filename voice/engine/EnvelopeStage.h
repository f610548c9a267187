// The state of the engine's envelope stage, which applies the analysis-domain parameters of
// the ParameterSet to each frame of the offline transformation: the parameter set it reads,
// the hop size, half the sample rate, the record handed to the two-frame morph, the frames
// of the current call and three modulation phases that run on from frame to frame.
// No allocation; one thread at a time.
#pragma once

#include <cstdint>

class AnalysisFrame;
class Envelope;
class ParameterSet;

class EnvelopeStage {
 public:
  // The record handed to the two-frame morph: parameter values and envelopes by id, as the
  // morph mode fills it.
  struct MorphRecord {
    float value31 = 0.0f;
    float value32 = 0.0f;
    const Envelope* envelope33 = nullptr;
    const Envelope* envelope34 = nullptr;
    float value35 = 0.0f;
    float value36 = 0.0f;
    float value37 = 0.0f;
    float value38 = 0.0f;
    const Envelope* envelope39 = nullptr;
    const Envelope* envelope40 = nullptr;
    float value41 = 0.0f;
    float value42 = 0.0f;
    float value43 = 0.0f;
    int32_t hopSize = 0;
    float value48 = 0.0f;
    const void* recordA = nullptr;
    float rate = 0.0f;
    float halfRate = 0.0f;
    float value56 = 0.0f;
    float value57 = 0.0f;
    const void* recordB = nullptr;
    int32_t value72 = 0;
    uint8_t value73 = 0;
    float value74 = 0.0f;
    int32_t value65 = 0;
  };

  // Remembers the set, takes `size` as the hop size and half the set's sample rate
  // (setting 234) as the upper band edge; everything else starts at 0.
  void Init(ParameterSet* set, int32_t size);

  ParameterSet* parameters = nullptr;
  int32_t hopSize = 0;
  float halfRate = 0.0f;
  MorphRecord morph;
  AnalysisFrame* frame = nullptr;
  AnalysisFrame* secondFrame = nullptr;
  float peakTremoloPhase = 0.0f;
  float peakVibratoPhase = 0.0f;
  float residualTremoloPhase = 0.0f;
};

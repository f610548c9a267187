// The engine's envelope stage, which applies the analysis-domain parameters of the
// ParameterSet to each frame of the offline transformation: global pitch and level values,
// envelope flattening and editing, the level of the residual and waveform, a warp of the
// residual shape along frequency, the re-derivation of the edited contents, amplitude
// shaping of the sinusoids and the residual, and tremolo and vibrato. A second mode morphs
// the frame with a second frame instead. Holds the parameter set it reads, the hop size,
// half the sample rate, the record handed to the morph with its two sub-records, the frames
// of the current call and three modulation phases that run on from frame to frame.
// One thread at a time.
#pragma once

#include <cstdint>

#include "voice/analysis/FrameContentCoding.h"
#include "voice/analysis/FrameMorph.h"
#include "voice/base/SetParam.h"

class AnalysisFrame;
class Envelope;
class ParameterSet;

class EnvelopeStage {
 public:
  // Remembers the set, takes `size` as the hop size and half the set's sample rate
  // (setting 234) as the upper band edge; everything else starts at 0.
  void Init(ParameterSet* set, int32_t size);

  // Applies the parameters at the frame's time to `frame` (rate r: the analysis rate the
  // shapes are scaled by), or morphs it with `second` in morph mode. With `override`, that
  // parameter set is read for this call. Returns 0.
  int32_t ProcessFrame(AnalysisFrame* frame, float rate, AnalysisFrame* second, ParameterSet* override);
  // Pitch, peak level and residual level from the global values.
  void ApplyGlobalValues(AnalysisFrame& target);
  // Amplitude shaping of the current frame's sinusoids and residual; 1 when a parameter
  // envelope cannot be had (the rest is skipped), else 0.
  int32_t ShapeFrame();
  // Tremolo and vibrato of the current frame, continuing the phases.
  void ApplyTremolo();

  ParameterSet* parameters = nullptr;
  int32_t hopSize = 0;
  float halfRate = 0.0f;
  MorphSettings morph;
  // The records the morph and the re-analysis point at when present.
  PeakFillSettings fill;
  FrequencyWarp warp;
  AnalysisFrame* frame = nullptr;
  AnalysisFrame* secondFrame = nullptr;
  float peakTremoloPhase = 0.0f;
  float peakVibratoPhase = 0.0f;
  float residualTremoloPhase = 0.0f;

 private:
  double Value(SetParam id) const;
  bool Touched(SetParam id) const;
  // Whether any id from first to last (inclusive) is touched.
  bool AnyTouched(SetParam first, SetParam last) const;
  Envelope* EnvelopeOf(SetParam id) const;
  // The fill and warp records when the parameters ask for them, else null.
  const PeakFillSettings* FillRecord();
  const FrequencyWarp* WarpRecord();
  void FillMorph(float rate);
  void FlattenShape(AnalysisFrame& f);
  void EditShapes(AnalysisFrame& f);
  void WarpResidualShape(AnalysisFrame& f, float rate);
};

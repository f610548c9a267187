// The two-frame morph, MorphToward, and its settings: how far each aspect of a frame A moves
// towards a frame B (0 keeps A, 1 reaches B), optional weight curves over frequency for the
// peak magnitudes and the residual, and the arguments the morph hands to DecodeContent when
// it decodes the frames. The engine's envelope stage fills one per frame from the
// transformation parameters.
#pragma once

#include <cstdint>

#include "voice/base/ChunkStream.h"

class AnalysisFrame;
class Envelope;
struct FrequencyWarp;
struct PeakFillSettings;

struct MorphSettings {
  float levelFactor = 0.0f;   // peak level; magnitude weight without shape curves; level tilt
  float shapeFactor = 0.0f;   // spectral shape; blend between the two shape curves
  const Envelope* shapeCurveA = nullptr;  // magnitude weight over frequency at shapeFactor <= 0
  const Envelope* shapeCurveB = nullptr;  // ... at shapeFactor >= 1
  float pitchFactor = 0.0f;
  float frequencyFactor = 0.0f;  // peak frequencies and peak phases
  float residualFactor = 0.0f;   // residual level; residual weight without residual curves
  float residualShapeFactor = 0.0f;
  const Envelope* residualCurveA = nullptr;  // residual weight over 0..1 at residualShapeFactor <= 0
  const Envelope* residualCurveB = nullptr;  // ... at residualShapeFactor >= 1
  float residualPhaseChoice = 0.0f;          // B's residual phases are taken at 0.5 and above
  float waveformLevelFactor = 0.0f;
  float waveformFactor = 0.0f;  // waveform samples; 0 or less leaves them alone
  // Handed to DecodeContent as they are.
  int32_t residualSize = 0;
  float harmonicSnap = 0.0f;
  const PeakFillSettings* fill = nullptr;
  float shapeScale = 0.0f;
  float modelLimit = 0.0f;
  float frequencyOffset = 0.0f;
  float pitchShift = 0.0f;
  const FrequencyWarp* warp = nullptr;
  bool tiltEnabled = false;  // reshape the spectrum by the level change after the morph
  // 0 no octave correction; 1 brings B within the octave of A; other values bring A to B.
  uint8_t octaveMode = 0;
  float levelOffset = 0.0f;  // below 0: waveform and residual levels follow the peak level
  bool nearestPoint = false;  // handed to DecodeContent
};

// Moves the frame part of the way towards `other`, aspect by aspect as the settings say,
// decoding both where their forms differ (so `other` can change too) and the frame again
// where compact contents were morphed. Returns kOk.
ChunkResult MorphToward(AnalysisFrame& frame, AnalysisFrame& other, const MorphSettings& settings);

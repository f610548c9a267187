// The steps that move an AnalysisFrame between its full form (peaks in Hz and dB, a residual
// array, waveform samples) and its compact form (levels taken out, a spectral shape for the
// peak magnitudes, frequencies as multiples of the pitch, a residual shape, the waveform's
// mean magnitude), and the optional records the decoding takes. The operations are
// EncodeContent and DecodeContent.
#pragma once

#include <cstdint>

#include "voice/base/ChunkStream.h"

class Envelope;

// Bits of the step mask's low word (its high word names no step).
struct FrameConversionStep {
  static constexpr uint32_t ShapeFromPeaks = 1;
  static constexpr uint32_t PeakLevel = 2;
  static constexpr uint32_t HarmonicFrequencies = 4;
  static constexpr uint32_t ResidualShape = 8;
  static constexpr uint32_t ResidualLevel = 16;
  static constexpr uint32_t WaveformLevel = 32;
  static constexpr uint32_t All = 63;
};

// Harmonics the decoding guarantees, and the tail of the shape above its last point.
struct PeakFillSettings {
  int32_t harmonicCount = 0;
  float tailSlope = 0.0f;   // dB per Hz
  float tailOffset = 0.0f;  // dB
};

// Moves the source band [sourceCentre -+ sourceWidth / 2] onto the target band through a
// curve mapping 0..1 onto 0..1; frequencies outside are shifted or stretched.
struct FrequencyWarp {
  float targetCentre = 0.0f;
  float targetWidth = 0.0f;
  float sourceCentre = 0.0f;
  float sourceWidth = 0.0f;
  const Envelope* bandCurve = nullptr;
  int32_t shiftBelow = 0;
  int32_t shiftAbove = 0;
};

class AnalysisFrame;

// Full form to compact form, step by step as the FrameConversionStep bits ask (the step
// mask's high word names no step).
ChunkResult EncodeContent(AnalysisFrame& frame, uint32_t stepsLow, uint32_t stepsHigh, float scale,
                          bool keepStorage);
// Compact form back to full form; can rebuild peak magnitudes from the EpR model, make
// harmonic frequencies from the pitch and move frequencies through a warp.
ChunkResult DecodeContent(AnalysisFrame& frame, uint32_t stepsLow, uint32_t stepsHigh, int32_t residualSize,
                          float harmonicSnap, const PeakFillSettings* fill, float shapeScale, float modelLimit,
                          float frequencyOffset, const FrequencyWarp* warp, float pitchShift, bool nearestPoint,
                          bool keepStorage, int32_t unused);

// What the re-analysis pass re-derives and how: DecodeContent's arguments, by name.
struct FrameSequenceOptions {
  uint32_t stepsLow = 0;  // FrameConversionStep bits
  uint32_t stepsHigh = 0;
  int32_t residualSize = 0;
  float harmonicSnap = 0.0f;
  const PeakFillSettings* fill = nullptr;
  float shapeScale = 0.0f;
  float modelLimit = 0.0f;
  float frequencyOffset = 0.0f;
  const FrequencyWarp* warp = nullptr;
  float pitchShift = 0.0f;
  bool nearestPoint = false;
  bool keepStorage = true;
  int32_t unused = 1;  // handed on; DecodeContent reads it not
};

// The re-analysis pass after a frame's compact contents were edited: re-derives the full
// contents that the step mask (FrameConversionStep bits) selects from the compact ones,
// through DecodeContent with the options, and leaves the rest alone.
ChunkResult AnalyzeFrameSequence(AnalysisFrame& frame, const FrameSequenceOptions& options);

// The warped frequency, with the lower and upper anchors that bound the stretching.
double WarpFrequency(const FrequencyWarp& warp, double f, double lowerAnchor, double upperAnchor);

// The steps that move an AnalysisFrame between its full form (peaks in Hz and dB, a residual
// array, waveform samples) and its compact form (levels taken out, a spectral shape for the
// peak magnitudes, frequencies as multiples of the pitch, a residual shape, the waveform's
// mean magnitude), and the optional records the decoding takes. The operations are
// AnalysisFrame::EncodeContent and AnalysisFrame::DecodeContent (FrameContentCoding.cpp).
#pragma once

#include <cstdint>

class Envelope;

// Bits of the step mask.
struct FrameConversionStep {
  static constexpr uint64_t ShapeFromPeaks = 1;
  static constexpr uint64_t PeakLevel = 2;
  static constexpr uint64_t HarmonicFrequencies = 4;
  static constexpr uint64_t ResidualShape = 8;
  static constexpr uint64_t ResidualLevel = 16;
  static constexpr uint64_t WaveformLevel = 32;
  static constexpr uint64_t All = 63;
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

// The warped frequency, with the lower and upper anchors that bound the stretching.
double WarpFrequency(const FrequencyWarp& warp, double f, double lowerAnchor, double upperAnchor);

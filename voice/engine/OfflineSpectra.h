// Small steps shared by the offline transformation's stages: a frame's level, its peak
// envelope, the peaks' spectrum regions, dB to amplitude, the steady-state jitter pattern
// and an optional map. Pure functions; allocate nothing beyond the envelope's
// points; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/base/Envelope.h"
#include "voice/base/Numbers.h"

class AnalysisFrame;

namespace offline_spectra {

constexpr float kEmptyLevel = -200.0f;

// Rebuilds the envelope from the frame's peaks: (f / 22050, level) for every peak with
// f > 0, then the end points: x = 1 at `topLevel` when the frame has no positive peak or
// topFromPeak is false, else at the highest peak's level + topDrop; x = 0 at the lowest
// peak's level + lowDrop (at `topLevel` without a positive peak). topFromPeak false keeps
// x = 1 at topLevel whatever the peaks.
struct PeakEnvelopeEnds {
  bool topFromPeak;
  float topLevel;  // x = 1 when not from a peak
  float topDrop;   // added to the highest peak's level
  float lowDrop;   // added to the lowest peak's level
};
void BuildPeakEnvelope(const AnalysisFrame& frame, Envelope& envelope, const PeakEnvelopeEnds& ends);

// For each peak (at most out.size()): the last bin of its region in a spectrum of n bins,
// halfway to the next positive peak, rounded; past the last positive peak its own bin plus
// lastOffset; -1 for a peak with f <= 0.
void PeakRegionBins(const AnalysisFrame& frame, int32_t n, double lastOffset, std::vector<int32_t>& out);

// The bins of the frame's residual spectrum that the engine's spectra hold: its bin count
// within its arrays and `limit`.
int32_t SpectrumBins(const AnalysisFrame& frame, int32_t limit);

// to += from over n bins, real and imaginary parts.
void AddSpectrum(const std::vector<float>& fromRe, const std::vector<float>& fromIm, int32_t n,
                 std::vector<float>& toRe, std::vector<float>& toIm);

// The frame's level (dB): the frame level of its feature block, `absent` without one.
float FrameLevel(const AnalysisFrame& frame, float absent);

// 32768 x 10^(dB / 20); 0 for -FLT_MAX (no level) and below.
double Amplitude(double db);

// Entry i of the steady-state pitch jitter pattern, i taken modulo its length.
double SteadyJitter(int32_t i);
int32_t SteadyJitterLength();

// The map's value at x, or x without a map.
inline double MapAt(const Envelope* map, double x) { return map != nullptr ? map->GetValue(x) : x; }

}  // namespace offline_spectra

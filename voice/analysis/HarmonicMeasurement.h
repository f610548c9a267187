// Measurement of a voiced frame's harmonics at the multiples of its pitch: a pitch-adaptive
// window length, and for each multiple a Gaussian-weighted search of the power spectrum for
// the strongest nearby bin, a parabolic refinement of the local maximum beside it, and a
// level and phase read there (or, without a maximum, interpolated at the exact multiple).
//
// Pure functions over caller-owned arrays; they allocate nothing; any thread.
#pragma once

#include <cstdint>

namespace harmonic_measurement {

// Periods in the window: 3 up to this pitch, 0.012 * f0 above it.
constexpr float kFewPeriodsBelow = 250.0f;
// Shortest window of the live road, in samples.
constexpr int32_t kMinLiveWindow = 1025;
constexpr int32_t kMaxHarmonics = 600;
// Zero padding of the harmonic analysis.
constexpr float kZeroPadFactor = 4.0f;

// Window length for pitch f0 (odd), capped by the sinusoidal stage's window length; the
// live road also keeps it at kMinLiveWindow or more.
int32_t WindowLength(float f0, int32_t stageWindowLength, bool liveRoad);
// Half-width K of the search round each multiple, in bins of an M-bin spectrum.
int32_t SearchHalfWidth(float f0, float sampleRate, int32_t M);
// Harmonics of f0 that fit below half the sample rate, at most kMaxHarmonics.
int32_t HarmonicCount(float f0, float sampleRate);

// Measures `count` harmonics of f0 in the power spectrum P[0..M] and the interleaved complex
// spectrum X (2M values) of an M-bin analysis. kernel receives K + 1 weights when
// weightedSearch is set. Harmonics above half the sample rate get frequency 0 and keep the
// level and phase they had.
void Measure(const float* P, const float* X, int32_t M, float f0, float sampleRate, int32_t count,
             bool weightedSearch, float* kernel, float* frequencies, float* levels, float* phases);

}  // namespace harmonic_measurement

// Voice-type weights: a fuzzy classification of one analysed frame (quiet, level rising or
// falling, voiced and steady, steady waveform, noisy, mixed) from its scalar measures.
// Eight measures are fuzzified with piecewise-linear memberships over fixed breakpoints and
// the memberships combined with fixed coefficients into seven weights.
//
// Pure computations; ComputeVoiceTypeWeights allocates the frame's weight block the first
// time only. Any thread, one frame at a time.
#pragma once

#include <array>
#include <cstdint>

#include "voice/base/ChunkStream.h"

class AnalysisFrame;

namespace voice_type_weights {

constexpr int32_t kMembershipCount = 27;
constexpr int32_t kWeightCount = 7;
using Memberships = std::array<float, kMembershipCount>;
using Weights = std::array<float, kWeightCount>;

// Weight indices.
enum Weight : int32_t {
  kLevelRising = 0,
  kVoicedSteady = 1,
  kLevelFalling = 2,
  kSteadyWaveform = 3,
  kNoisy = 4,
  kMixed = 5,
  kQuiet = 6,
};

// The frame's measures as the weights read them.
struct Measures {
  float pitchField = 0.0f;        // the frame's pitch field as stored
  float level = 0.0f;             // feature 6, dB
  float zeroCrossingRate = 0.0f;  // feature 1
  float noisiness = 0.0f;         // NoisinessMembership's product
  float voicingScore = 0.0f;      // feature 9
  float spectralTilt = 0.0f;      // feature 7
  float lowBandPeak = 0.0f;       // feature 5; -1 when the per-hop analysis left it unset
  float harmonicDeviation = 0.0f; // feature 8
  float levelChange = 0.0f;       // feature 10, dB
};

// Writes the memberships of x over the n ascending breakpoints T into out[0..n-1]; the
// other outputs are left alone. A value that is not a number lies beyond the last
// breakpoint.
void FuzzyMembership(float x, const float* T, int32_t n, float* out);

// The noisiness product of the curvature-change and zero-crossing rates, each less an
// offset that grows with the pitch above 85 Hz.
float NoisinessProduct(float curvatureChangeRate, float zeroCrossingRate, float pitchHz);

// All 27 memberships of the measures, zeroed first.
Memberships Fuzzify(const Measures& measures);
// The seven weights from the memberships.
Weights Combine(const Memberships& m, const Measures& measures);

}  // namespace voice_type_weights

// Feature 8 of the frame (the harmonic deviation of its first peaks from the multiples of
// its pitch), written into its feature block and returned. `nyquist` scales the spectral
// shape's frequency axis.
float HarmonicDeviationMembership(AnalysisFrame& frame, float nyquist);

// Fills the frame's voice-type weights 0..6 from its pitch, features, peaks and spectral
// shape; the frame must hold a feature block. kNoMemory when the frame has no weights block
// and none can be made, else kOk.
ChunkResult ComputeVoiceTypeWeights(AnalysisFrame& frame, float nyquist);

// The names of the frame and region voice features and the three pitch fluctuation
// patterns: per-frame pitch multipliers around 1.0 that give a pitch a natural unsteadiness.
// A user multiplies the pitch of its n-th frame by pattern[n mod length]. The engine's live
// pitch and the offline pass's pitch-jitter sequences read the same patterns.
//
// Constant data, built at compile time; any thread may read it.
#pragma once

#include <cstdint>

struct VoiceFeatureTable {
  static constexpr int32_t kPatternCount = 3;
  static constexpr int32_t kFrameFeatureCount = 13;
  static constexpr int32_t kRegionFeatureCount = 12;

  const double* patterns[kPatternCount];
  int32_t patternLengths[kPatternCount];
  const char* patternNames[kPatternCount];
  const char* frameFeatureNames[kFrameFeatureCount];
  const char* regionFeatureNames[kRegionFeatureCount];
};

// Frame voice features, in their order in a frame's voice-feature content.
enum FrameVoiceFeature : int32_t {
  kVoicePitch = 0,
  kVoiceAmplitude = 1,
  kVoiceJitter = 2,
  kVoiceShimmer = 3,
  kVoiceTremolo = 4,
  kVoiceVibrato = 5,
  kVoiceNoiseToHarmonics = 6,
  kVoiceSubHarmonic = 7,
  kVoicePeriodPerturbation = 8,
  kVoiceEnergy = 9,
  kVoiceFatr = 10,
  kVoiceFtri = 11,
  kVoiceEnergyDb = 12,
};

// Pattern selectors.
enum PitchPattern : int32_t { kSteadyState = 0, kHoarsenessLowPitch = 1, kHoarsenessHighPitch = 2 };

const VoiceFeatureTable& VoiceFeatures();

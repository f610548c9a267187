// Level conversions of the voice analysis: dB against the 16-bit full scale 32768, with
// -FLT_MAX standing for "no level" (amplitude 0).
#pragma once

#include <cfloat>
#include <cmath>

namespace spectral_units {

constexpr double kFullScale = 32768.0;
constexpr float kNoLevel = -FLT_MAX;
// Level of an empty sinusoid entry; never converted.
constexpr float kEmptyLevel = 10000.0f;

inline float DbToAmplitude(float level) {
  if (level <= kNoLevel) return 0.0f;
  return static_cast<float>(kFullScale * std::pow(10.0, level / 20.0));
}

inline float AmplitudeToDb(double amplitude) {
  if (!(amplitude > 0.0)) return kNoLevel;
  return static_cast<float>(20.0 * std::log10(amplitude / kFullScale));
}

}  // namespace spectral_units

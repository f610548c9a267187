#include "voice/analysis/VoiceFeatureTables.h"

#include <array>
#include <cstddef>

namespace {

// The patterns are this project's own: each starts with six measured multipliers, and the
// rest is a seeded, smoothed random walk (a first-order recursion driven by a linear
// congruential generator) mapped so that it spans exactly the pattern's range. The same
// seed always gives the same pattern.
constexpr int32_t kLeading = 6;
constexpr double kWalkMemory = 0.82;

struct PatternSpec {
  uint32_t seed;
  double low;
  double high;
  std::array<double, kLeading> first;
};

template <size_t N>
constexpr std::array<double, N> MakePattern(const PatternSpec& spec) {
  std::array<double, N> p{};
  uint32_t state = spec.seed;
  auto uniform = [&state] {
    state = state * 214013u + 2531011u;
    return static_cast<double>((state >> 16) & 32767u) / 16383.5 - 1.0;
  };
  double x = 0.0;
  double lo = 1e300;
  double hi = -1e300;
  for (size_t i = kLeading; i < N; ++i) {
    x = kWalkMemory * x + uniform();
    p[i] = x;
    lo = p[i] < lo ? p[i] : lo;
    hi = p[i] > hi ? p[i] : hi;
  }
  for (size_t i = kLeading; i < N; ++i) p[i] = spec.low + (p[i] - lo) / (hi - lo) * (spec.high - spec.low);
  for (size_t i = 0; i < kLeading; ++i) p[i] = spec.first[i];
  return p;
}

constexpr auto kSteady = MakePattern<1289>(
    {0x5EAD1u, 0.989757, 1.008306, {0.998553, 1.001004, 1.005472, 0.996489, 1.001377, 1.003089}});
constexpr auto kHoarseLow = MakePattern<492>(
    {0x40A25u, 0.9222222, 1.1125, {1.0481928, 1.0121951, 0.9425287, 1.0116279, 1.0238095, 1.0120482}});
constexpr auto kHoarseHigh = MakePattern<335>(
    {0x41C4u, 0.9873942, 1.0192518, {0.9982892, 1.0011, 0.9963364, 1.003794, 0.9987962, 1.0002812}});

constexpr VoiceFeatureTable kTable = {
    {kSteady.data(), kHoarseLow.data(), kHoarseHigh.data()},
    {static_cast<int32_t>(kSteady.size()), static_cast<int32_t>(kHoarseLow.size()),
     static_cast<int32_t>(kHoarseHigh.size())},
    {"Steady state", "Hoarseness low pitch", "Hoarseness high pitch"},
    {"frVoiceAFPitch", "frVoiceAFAmplitude", "frVoiceAFJitter", "frVoiceAFShimmer", "frVoiceAFTremolo",
     "frVoiceAFVibrato", "frVoiceAFNHR", "frVoiceAFSubArm", "frVoiceAFsPPQ", "frVoiceAFEnergy", "frVoiceAFFatr",
     "frVoiceAFFTRI", "frVoiceAFEnergyDB"},
    {"rgnVoiceAFFHi", "rgnVoiceAFFLo", "rgnVoiceAFSTD", "rgnVoiceAFJITTER", "rgnVoiceAFSHIMMER", "rgnVoiceAFTrem",
     "rgnVoiceAFVibr", "rgnVoiceAFvAm", "rgnVoiceAFNHR", "rgnVoiceAFSubArm", "rgnVoiceAFSPI",
     "rgnVoiceAFEnergyDB"},
};

}  // namespace

const VoiceFeatureTable& VoiceFeatures() { return kTable; }

// Constants of the pulse resynthesis shared by the live road and the offline synthesis of a
// track: which frames are voiced, the grain gain and the band over which a pulse's band
// factor acts. Pure values and one pure function; any thread.
#pragma once

#include <algorithm>

namespace pulse_grain {

// Frames with a pitch above this are resynthesised from pulses.
constexpr double kVoicedPitch = 35.0;
// Grain gain: this constant times 2048 over the analysed pitch and the transform size.
constexpr double kGrainGain = 45.0891702 * 2048.0;
// The band factor of a pulse acts between these frequencies: rising from kBandLow over
// kBandRise Hz to kBandMid, then falling by kBandFall per Hz back to 1 at kBandHigh.
constexpr double kBandLow = 500.0;
constexpr double kBandRise = 4500.0;
constexpr double kBandMid = 5000.0;
constexpr double kBandHigh = 10000.0;
constexpr double kBandFall = 0.0002;

// The weight factor of a pulse of band factor b at fk Hz.
inline double BandFactor(double b, double fk) {
  if (b == 1.0 || fk <= kBandLow || fk >= kBandHigh) return 1.0;
  if (fk < kBandMid) return 1.0 + (b - 1.0) * std::min((fk - kBandLow) / kBandRise, 1.0);
  return b + (1.0 - b) * (kBandHigh - fk) * kBandFall;
}

}  // namespace pulse_grain

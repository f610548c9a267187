// The breath of the voice model data against the voice it is added to: the long-term
// spectrum of espeak-ng's whispering voice ("en+whisper") over that of its spoken voice
// ("en"), same text and speed, in third-octave bands (dB). Measured by
// measure_breath_spectrum.py beside this file; espeak-ng speaks at 22050 Hz, so the last band
// is held above 10 kHz.
#pragma once

#include <cmath>
#include <cstddef>
#include <iterator>

namespace breath_spectrum {

struct Band {
  double hz;
  double db;
};

inline constexpr Band kBands[] = {
    {250, -18.6}, {315, -20.6}, {397, -16.9}, {500, -15.0}, {630, -13.0}, {794, -9.4},
    {1000, -6.8}, {1260, -2.0}, {1587, 1.0},  {2000, 5.3},  {2520, 3.9},  {3175, 4.1},
    {4000, 0.5},  {5040, 0.1},  {6350, 0.8},  {8000, 1.0},  {10079, 1.6},
};

// The ratio at frequency f (dB): interpolated linearly in log frequency and held beyond the
// measured bands.
inline double ShapeDb(double f) {
  if (f <= kBands[0].hz) return kBands[0].db;
  for (size_t i = 1; i < std::size(kBands); ++i) {
    if (f < kBands[i].hz) {
      const double w = std::log(f / kBands[i - 1].hz) / std::log(kBands[i].hz / kBands[i - 1].hz);
      return kBands[i - 1].db + w * (kBands[i].db - kBands[i - 1].db);
    }
  }
  return kBands[std::size(kBands) - 1].db;
}

}  // namespace breath_spectrum

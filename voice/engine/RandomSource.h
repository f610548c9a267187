// Uniform and Gaussian random numbers of the offline transformation pass: the Park-Miller
// minimal standard generator behind a 32-entry Bays-Durham shuffle, with Gaussian pairs from
// the polar Box-Muller method. The generator state belongs to the thread and is shared by
// every RandomSource on it; allocates nothing.
#pragma once

#include <cstdint>

class RandomSource {
 public:
  RandomSource() = default;
  virtual ~RandomSource() = default;

  // A value in (0, 0.99999988]. A seed <= 0, or the first call on the thread, rebuilds the
  // shuffle table from -seed (at least 1); the seed is advanced in place.
  double Uniform(int32_t& seed);

  // A standard normal value. With a seed >= 0 and the second value of the previous pair still
  // unreturned, returns that value without touching the seed.
  float Gaussian(int32_t& seed);

  // Natural logarithm of x.
  float Log(float x);
};

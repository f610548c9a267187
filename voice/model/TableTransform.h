// A small real FFT driven by twiddle tables instead of a recurrence: one cosine and one sine
// table per power-of-two size, built once on first use and read-only afterwards (any thread
// may read them). The transforms allocate nothing.
#pragma once

#include <cstdint>
#include <vector>

struct TwiddleTables {
  static constexpr int32_t kSizeIndices = 18;  // sizes 2^0 .. 2^17
  static constexpr int32_t kLargestSize = 1 << (kSizeIndices - 1);
  // For size index j (size s = 2^j): cosines[j][k] = cos(2 pi k / s), sines[j][k] =
  // sin(2 pi k / s), k = 0 .. s/2 - 1.
  std::vector<float> cosines[kSizeIndices];
  std::vector<float> sines[kSizeIndices];
};

// The tables of every size, built by the first call.
const TwiddleTables& SharedTwiddleTables();
// log2 n for a power of two n (0 for n = 0 or 1).
int32_t TransformSizeIndex(int32_t n);

// In place, n real values (a power of two 1 .. 131072). Forward (direction 1): the spectrum
// sum x[j] exp(-2 pi i jk / n), interleaved as X0, X(n/2), then re, im of bins 1 .. n/2 - 1.
// Inverse (any other direction): that layout back to the samples, scaled by n / 2.
void RealTransform(const TwiddleTables& tables, float* data, int32_t n, int32_t direction);
// In place, n complex values as (re, im) pairs, n a power of two: the radix-2 transform with
// exp(-2 pi i jk / n) forward and exp(+2 pi i jk / n) otherwise, unscaled.
void ComplexTransform(const TwiddleTables& tables, float* data, int32_t n, int32_t direction);

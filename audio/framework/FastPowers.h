// Base-2 logarithm and power without a library call, for the per-sample level laws of the
// dynamics and spectral blocks (a power m^p computed as 2^(p log2 m)). Both hold to about
// 1e-10 relative, far inside a float's precision.
#pragma once

#include <bit>
#include <cstdint>

constexpr double kExp2FastRange = 120.0;

// log2 of a positive normal float, within 1e-10: the exponent exactly, the mantissa folded
// into [sqrt(1/2), sqrt(2)) and taken by the series of atanh.
inline double Log2Fast(float e) {
  const uint32_t bits = std::bit_cast<uint32_t>(e);
  int exponent = static_cast<int>(bits >> 23) - 127;
  float mantissa = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
  if (mantissa > 1.41421356f) {
    mantissa *= 0.5f;
    exponent += 1;
  }
  const double m = mantissa;
  const double t = (m - 1.0) / (m + 1.0), t2 = t * t;
  constexpr double k = 2.0 / 0.6931471805599453;  // 2 / ln 2
  const double series =
      k + t2 * (k / 3 + t2 * (k / 5 + t2 * (k / 7 + t2 * (k / 9 + t2 * (k / 11 + t2 * (k / 13))))));
  return exponent + t * series;
}

// 2^a for |a| <= kExp2FastRange, within 1e-10 relative: 2^n by the exponent bits, 2^f around
// f = 1/2 by its Taylor series.
inline double Exp2Fast(double a) {
  const int n = static_cast<int>(a + 1024.0) - 1024;  // floor
  const double x = (a - n - 0.5) * 0.6931471805599453;
  double p = 1.0 / 40320;
  p = p * x + 1.0 / 5040;
  p = p * x + 1.0 / 720;
  p = p * x + 1.0 / 120;
  p = p * x + 1.0 / 24;
  p = p * x + 1.0 / 6;
  p = p * x + 0.5;
  p = p * x + 1.0;
  p = p * x + 1.0;
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52);
  return p * 1.4142135623730951 * scale;
}


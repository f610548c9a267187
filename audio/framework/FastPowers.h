// Base-2 logarithm and power without a library call, for the per-sample level laws of the
// dynamics and spectral blocks (a power m^p computed as 2^(p log2 m)). Both hold to about
// 1e-10 relative, far inside a float's precision.
#pragma once

#include "audio/framework/Generation.h"

AUDIO_GENERATION_BEGIN

constexpr double kExp2FastRange = 120.0;

// Log2Pair and Exp2Pair work on one pair of lanes, for loops that fuse them with their own
// law; the batches below run them over arrays.
namespace fast_powers {

using Doubles = double __attribute__((vector_size(16)));
using Words = long long __attribute__((vector_size(16)));

constexpr double kLn2 = 0.6931471805599453;
constexpr double kSqrtTwo = 1.4142135623730951;
constexpr double kTwo52 = 4503599627370496.0;        // 2^52: an integer below it sits in the mantissa
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer

inline Doubles Splat(double v) { return Doubles{v, v}; }

inline Doubles Log2Pair(Doubles d) {
  const Words bits = reinterpret_cast<Words>(d);
  // The biased exponent as a double: its bits put into the mantissa of 2^52.
  Doubles exponent = reinterpret_cast<Doubles>((bits >> 52) | 0x4330000000000000LL) - Splat(kTwo52 + 1023.0);
  Doubles m = reinterpret_cast<Doubles>((bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
  const Words big = m > Splat(kSqrtTwo);
  m = big ? m * 0.5 : m;
  exponent = big ? exponent + 1.0 : exponent;
  const Doubles t = (m - 1.0) / (m + 1.0), t2 = t * t;
  constexpr double k = 2.0 / kLn2;
  const Doubles series = k + t2 * (k / 3 + t2 * (k / 5 + t2 * (k / 7 + t2 * (k / 9 + t2 * (k / 11 + t2 * (k / 13))))));
  return exponent + t * series;
}

inline Doubles Exp2Pair(Doubles a) {
  a = a < -kExp2FastRange ? Splat(-kExp2FastRange) : a;
  a = a > kExp2FastRange ? Splat(kExp2FastRange) : a;
  const Doubles shifted = (a - 0.5) + kRoundingShift;  // floor(a), give or take one at a tie
  const Doubles n = shifted - kRoundingShift;
  const Words whole = reinterpret_cast<Words>(shifted) - reinterpret_cast<Words>(Splat(kRoundingShift));
  const Doubles x = (a - n - 0.5) * kLn2;
  Doubles p = Splat(1.0 / 40320);
  p = p * x + 1.0 / 5040;
  p = p * x + 1.0 / 720;
  p = p * x + 1.0 / 120;
  p = p * x + 1.0 / 24;
  p = p * x + 1.0 / 6;
  p = p * x + 0.5;
  p = p * x + 1.0;
  p = p * x + 1.0;
  const Doubles scale = reinterpret_cast<Doubles>((whole + 1023) << 52);
  return p * kSqrtTwo * scale;
}
}  // namespace fast_powers

// Over arrays, two values at a time (the loops a level law runs per piece of a block).
// Log2FastBatch takes positive normal floats: the exponent exactly, the mantissa folded into
// [sqrt(1/2), sqrt(2)) and taken by the series of atanh. Exp2FastBatch takes any value and
// answers 2^a for |a| <= kExp2FastRange (beyond, its answer is meaningless and the caller
// takes another road): 2^n by the exponent bits, 2^f around f = 1/2 by its Taylor series.
void Log2FastBatch(const float* x, double* log2x, int n);
void Exp2FastBatch(const double* a, float* power, int n);

AUDIO_GENERATION_END

// The laws behind FastPowers' batches, over a vector of lanes, for code that runs them
// inside a loop of its own (the compander's gains beside its detector). Every lane takes the
// same operations as the batches give it, so the answers are the batches' to the bit.
#pragma once

#include "audio/framework/FastPowers.h"

AUDIO_GENERATION_BEGIN

// Whether the processor has AVX2, and AVX-512, settled once when the library is loaded: code
// compiled for several widths takes the widest it may.
extern const bool kFastPowersAvx2;
extern const bool kFastPowersAvx512;

namespace fast_powers {

// Where the processor has AVX2 the laws run quads of lanes instead of pairs.
using Quad = double __attribute__((vector_size(32)));
// And eights where it has AVX-512; elsewhere an eight is two quads or four pairs.
using Octet = double __attribute__((vector_size(64)));

constexpr double kLn2 = 0.6931471805599453;
constexpr double kSqrtTwo = 1.4142135623730951;
constexpr double kTwo52 = 4503599627370496.0;        // 2^52: an integer below it sits in the mantissa
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer

// The laws over a vector of lanes V (a pair or a quad), in place: a 32-byte vector passed by
// value would change the calling convention where AVX is off. No fused multiply-add: each lane
// takes exactly the same operations at either width.
template <class V>
[[gnu::always_inline]] inline void Log2Lanes(V& d) {
  using W = decltype(d > d);
  const V zero = {};
  const W bits = reinterpret_cast<W>(d);
  // The biased exponent as a double: its bits put into the mantissa of 2^52.
  V exponent = reinterpret_cast<V>((bits >> 52) | 0x4330000000000000LL) - (zero + (kTwo52 + 1023.0));
  V m = reinterpret_cast<V>((bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
  const W big = m > (zero + kSqrtTwo);
  m = big ? m * 0.5 : m;
  exponent = big ? exponent + 1.0 : exponent;
  const V t = (m - 1.0) / (m + 1.0), t2 = t * t;
  constexpr double k = 2.0 / kLn2;
  const V series = k + t2 * (k / 3 + t2 * (k / 5 + t2 * (k / 7 + t2 * (k / 9 + t2 * (k / 11 + t2 * (k / 13))))));
  d = exponent + t * series;
}

template <class V>
[[gnu::always_inline]] inline void Exp2Lanes(V& a) {
  using W = decltype(a > a);
  const V zero = {};
  a = a < -kExp2FastRange ? zero - kExp2FastRange : a;
  a = a > kExp2FastRange ? zero + kExp2FastRange : a;
  const V shifted = (a - 0.5) + kRoundingShift;  // floor(a), give or take one at a tie
  const V n = shifted - kRoundingShift;
  const W whole = reinterpret_cast<W>(shifted) - reinterpret_cast<W>(zero + kRoundingShift);
  const V x = (a - n - 0.5) * kLn2;
  V p = zero + 1.0 / 40320;
  p = p * x + 1.0 / 5040;
  p = p * x + 1.0 / 720;
  p = p * x + 1.0 / 120;
  p = p * x + 1.0 / 24;
  p = p * x + 1.0 / 6;
  p = p * x + 0.5;
  p = p * x + 1.0;
  p = p * x + 1.0;
  const V scale = reinterpret_cast<V>((whole + 1023) << 52);
  a = p * kSqrtTwo * scale;
}

}  // namespace fast_powers

AUDIO_GENERATION_END

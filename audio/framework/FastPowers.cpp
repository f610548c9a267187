#include "audio/framework/FastPowers.h"

AUDIO_GENERATION_BEGIN

namespace {

using fast_powers::Doubles;
// Where the processor has AVX2 the batches run quads of lanes instead of pairs.
using Quad = double __attribute__((vector_size(32)));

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

// The batches, compiled once for processors with AVX2 and once for the rest; the choice is
// made once, when the library is loaded (a resolver run by the loader would start before a
// sanitizer's run time does).
[[gnu::always_inline]] inline void Log2Batch(const float* x, double* log2x, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad r = {x[i], x[i + 1], x[i + 2], x[i + 3]};
    Log2Lanes(r);
    for (int k = 0; k < 4; ++k) log2x[i + k] = r[k];
  }
  for (; i < n; i += 2) {
    Doubles r = {x[i], x[i + 1 < n ? i + 1 : i]};
    Log2Lanes(r);
    log2x[i] = r[0];
    if (i + 1 < n) log2x[i + 1] = r[1];
  }
}

[[gnu::always_inline]] inline void Exp2Batch(const double* a, float* power, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad r = {a[i], a[i + 1], a[i + 2], a[i + 3]};
    Exp2Lanes(r);
    for (int k = 0; k < 4; ++k) power[i + k] = static_cast<float>(r[k]);
  }
  for (; i < n; i += 2) {
    Doubles r = {a[i], a[i + 1 < n ? i + 1 : i]};
    Exp2Lanes(r);
    power[i] = static_cast<float>(r[0]);
    if (i + 1 < n) power[i + 1] = static_cast<float>(r[1]);
  }
}

__attribute__((target("avx2"))) void Log2BatchAvx2(const float* x, double* log2x, int n) { Log2Batch(x, log2x, n); }
__attribute__((target("avx2"))) void Exp2BatchAvx2(const double* a, float* power, int n) { Exp2Batch(a, power, n); }

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

}  // namespace

void Log2FastBatch(const float* x, double* log2x, int n) {
  if (kHasAvx2)
    Log2BatchAvx2(x, log2x, n);
  else
    Log2Batch(x, log2x, n);
}

void Exp2FastBatch(const double* a, float* power, int n) {
  if (kHasAvx2)
    Exp2BatchAvx2(a, power, n);
  else
    Exp2Batch(a, power, n);
}

AUDIO_GENERATION_END

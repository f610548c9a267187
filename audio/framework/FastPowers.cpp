#include "audio/framework/FastPowers.h"

AUDIO_GENERATION_BEGIN

using namespace fast_powers;

namespace {

// Four lanes at a time: where the processor has AVX2 a lane pair becomes a lane quad, each
// lane still taking exactly the operations of Log2Pair and Exp2Pair (no fused multiply-add).
using Quad = double __attribute__((vector_size(32)));
using QuadWords = long long __attribute__((vector_size(32)));

// In place, by reference: a 32-byte vector passed by value would change the calling convention.
[[gnu::always_inline]] inline void Log2Quad(Quad& d) {
  const QuadWords bits = reinterpret_cast<QuadWords>(d);
  Quad exponent = reinterpret_cast<Quad>((bits >> 52) | 0x4330000000000000LL) - (kTwo52 + 1023.0);
  Quad m = reinterpret_cast<Quad>((bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
  const QuadWords big = m > kSqrtTwo;
  m = big ? m * 0.5 : m;
  exponent = big ? exponent + 1.0 : exponent;
  const Quad t = (m - 1.0) / (m + 1.0), t2 = t * t;
  constexpr double k = 2.0 / kLn2;
  const Quad series = k + t2 * (k / 3 + t2 * (k / 5 + t2 * (k / 7 + t2 * (k / 9 + t2 * (k / 11 + t2 * (k / 13))))));
  d = exponent + t * series;
}

[[gnu::always_inline]] inline void Exp2Quad(Quad& a) {
  const Quad zero = {};
  const Quad low = zero - kExp2FastRange, high = zero + kExp2FastRange;
  a = a < -kExp2FastRange ? low : a;
  a = a > kExp2FastRange ? high : a;
  const Quad shifted = (a - 0.5) + kRoundingShift;
  const Quad n = shifted - kRoundingShift;
  const Quad shift = zero + kRoundingShift;
  const QuadWords whole = reinterpret_cast<QuadWords>(shifted) - reinterpret_cast<QuadWords>(shift);
  const Quad x = (a - n - 0.5) * kLn2;
  Quad p = zero + 1.0 / 40320;
  p = p * x + 1.0 / 5040;
  p = p * x + 1.0 / 720;
  p = p * x + 1.0 / 120;
  p = p * x + 1.0 / 24;
  p = p * x + 1.0 / 6;
  p = p * x + 0.5;
  p = p * x + 1.0;
  p = p * x + 1.0;
  const Quad scale = reinterpret_cast<Quad>((whole + 1023) << 52);
  a = p * kSqrtTwo * scale;
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void Log2FastBatch(const float* x, double* log2x, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad r = {x[i], x[i + 1], x[i + 2], x[i + 3]};
    Log2Quad(r);
    for (int k = 0; k < 4; ++k) log2x[i + k] = r[k];
  }
  for (; i + 2 <= n; i += 2) {
    const Doubles r = Log2Pair(Doubles{x[i], x[i + 1]});
    log2x[i] = r[0];
    log2x[i + 1] = r[1];
  }
  if (i < n) log2x[i] = Log2Pair(Doubles{x[i], x[i]})[0];
}

__attribute__((target_clones("avx2", "default"))) void Exp2FastBatch(const double* a, float* power, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad r = {a[i], a[i + 1], a[i + 2], a[i + 3]};
    Exp2Quad(r);
    for (int k = 0; k < 4; ++k) power[i + k] = static_cast<float>(r[k]);
  }
  for (; i + 2 <= n; i += 2) {
    const Doubles r = Exp2Pair(Doubles{a[i], a[i + 1]});
    power[i] = static_cast<float>(r[0]);
    power[i + 1] = static_cast<float>(r[1]);
  }
  if (i < n) power[i] = static_cast<float>(Exp2Pair(Doubles{a[i], a[i]})[0]);
}

AUDIO_GENERATION_END

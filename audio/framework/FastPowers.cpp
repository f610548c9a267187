/*
 * Runs the base-2 logarithm and power laws over arrays, four values at a time and then in pairs.
 * The public functions pick the AVX2 or the plain build of the same inlined loop by a flag set at
 * load time.
 */
#include "audio/framework/FastPowers.h"

#include "audio/framework/FastPowerLanes.h"

AUDIO_GENERATION_BEGIN

namespace {

using fast_powers::Doubles;
using fast_powers::Exp2Lanes;
using fast_powers::Log2Lanes;
using fast_powers::Quad;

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
    // An odd last value fills both lanes, so nothing is read past the end, and the second result
    // is dropped. With n = 7, a quad takes 0 to 3, a pair 4 and 5, and 6 runs doubled.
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
    // The narrowing cannot overflow: the law clamps its exponent to 120 either way, and a float
    // reaches almost 2^128.
    for (int k = 0; k < 4; ++k) power[i + k] = static_cast<float>(r[k]);
  }
  for (; i < n; i += 2) {
    Doubles r = {a[i], a[i + 1 < n ? i + 1 : i]};
    Exp2Lanes(r);
    power[i] = static_cast<float>(r[0]);
    if (i + 1 < n) power[i + 1] = static_cast<float>(r[1]);
  }
}

// The batch must be inlined here, for only then is its body compiled with AVX2 instructions.
__attribute__((target("avx2"))) void Log2BatchAvx2(const float* x, double* log2x, int n) { Log2Batch(x, log2x, n); }
__attribute__((target("avx2"))) void Exp2BatchAvx2(const double* a, float* power, int n) { Exp2Batch(a, power, n); }

}  // namespace

const bool kFastPowersAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
// All three subsets are required together, so code behind this flag may use any of them.
const bool kFastPowersAvx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                      __builtin_cpu_supports("avx512dq") &&
                                                      __builtin_cpu_supports("avx512vl"));

void Log2FastBatch(const float* x, double* log2x, int n) {
  // Before its initialiser has run the flag reads false, so an early call takes the plain road and
  // gets the same answers.
  if (kFastPowersAvx2)
    Log2BatchAvx2(x, log2x, n);
  else
    Log2Batch(x, log2x, n);
}

void Exp2FastBatch(const double* a, float* power, int n) {
  if (kFastPowersAvx2)
    Exp2BatchAvx2(a, power, n);
  else
    Exp2Batch(a, power, n);
}

AUDIO_GENERATION_END

#include "audio/framework/FastPowers.h"

AUDIO_GENERATION_BEGIN

using namespace fast_powers;

void Log2FastBatch(const float* x, double* log2x, int n) {
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const Doubles r = Log2Pair(Doubles{x[i], x[i + 1]});
    log2x[i] = r[0];
    log2x[i + 1] = r[1];
  }
  if (i < n) log2x[i] = Log2Pair(Doubles{x[i], x[i]})[0];
}

void Exp2FastBatch(const double* a, float* power, int n) {
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const Doubles r = Exp2Pair(Doubles{a[i], a[i + 1]});
    power[i] = static_cast<float>(r[0]);
    power[i + 1] = static_cast<float>(r[1]);
  }
  if (i < n) power[i] = static_cast<float>(Exp2Pair(Doubles{a[i], a[i]})[0]);
}

AUDIO_GENERATION_END

// Base-2 logarithm and power without a library call, for the per-sample level laws of the
// dynamics and spectral blocks (a power m^p computed as 2^(p log2 m)). Both hold to about
// 1e-10 relative, far inside a float's precision.
#pragma once

#include "audio/framework/Generation.h"

AUDIO_GENERATION_BEGIN

constexpr double kExp2FastRange = 120.0;

// Over arrays, several values at a time (the loops a level law runs per piece of a block).
// Log2FastBatch takes positive normal floats: the exponent exactly, the mantissa folded into
// [sqrt(1/2), sqrt(2)) and taken by the series of atanh. Exp2FastBatch takes any value and
// answers 2^a for |a| <= kExp2FastRange (beyond, its answer is meaningless and the caller
// takes another road): 2^n by the exponent bits, 2^f around f = 1/2 by its Taylor series.
// Every value takes the same operations whatever the width the processor runs them at, so
// the answers do not depend on the machine.
void Log2FastBatch(const float* x, double* log2x, int n);
void Exp2FastBatch(const double* a, float* power, int n);

// Pairs of double lanes, for the level laws that work on the logarithms.
namespace fast_powers {
using Doubles = double __attribute__((vector_size(16)));
using Words = long long __attribute__((vector_size(16)));
inline Doubles Splat(double v) { return Doubles{v, v}; }
}  // namespace fast_powers

AUDIO_GENERATION_END

// The noise reduction's real transform: an N/2-point in-place complex radix-2 FFT and the
// split step that turns it into the transform of N real samples. Allocates nothing.
//
// Packed spectrum of N values: pair 0 = (DC, Nyquist), pair k = (real, imaginary) of bin k
// for k = 1 .. N/2 - 1, all scaled by 1/N (the sign convention is e^(-2 pi i kn/N)). The
// inverse undoes the forward transform exactly.
#pragma once

#include "audio/framework/Generation.h"

AUDIO_GENERATION_BEGIN

// n is a power of two, at least 4.
void RealFftForward(float* data, int n);
void RealFftInverse(float* data, int n);

// In-place complex transform of m interleaved (re, im) points; sign -1 forward, +1
// backward; every value is multiplied by `scale` at the end.
void ComplexFft(float* data, int m, int sign, float scale);

AUDIO_GENERATION_END

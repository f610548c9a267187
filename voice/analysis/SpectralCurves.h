// Curves of the frame analysis beside the peak picker: a piecewise-linear stretch of a curve
// to another length, and two spectral envelopes in dB built into an Envelope, one through the
// prominent peaks of a frame and one through the band maxima of a spectrum in dB.
//
// The envelope builders (re)configure the Envelope they are given, which may allocate; the
// stretch allocates nothing. No state; any thread may call them on its own data.
#pragma once

#include <cstdint>

#include "voice/analysis/PickSpectralPeaks.h"

class Envelope;

// Resamples n values into m: input value i stands at the centre of the i-th of n cells of
// width m / n, output value j is read at the centre of output cell j by linear interpolation
// between the neighbouring inputs, ramping from 0 to the first value over the first half cell
// and from the last value to 0 over the last. out[0] and out[m - 1] are always 0. Nothing
// for n < 1 or m < 1.
void StretchCurve(const float* in, int32_t n, float* out, int32_t m);

// An envelope through the prominent peaks of a frame: the listed peaks (indices into peaks,
// rising in frequency) less the lower of every neighbouring pair whose level rises by more
// than 0.01 dB per Hz and the upper of every pair that falls by more than 0.1 dB per Hz;
// then, from the point (0, first level), each remaining peak above the line of slope
// tilt / 300 dB per Hz from the previous point (tilt -20 below 1500 Hz, rising to -10 at
// 2500 Hz and above) becomes the point (frequency / rate, level). Of two such peaks closer
// than 150 Hz only the louder stays. The last point is (1, last level). The Envelope becomes
// a point array of floats, linear, -20000..20000.
void BuildEnvelopeFromPeaks(Envelope& envelope, float rate, const PeakRecord* peaks, const int32_t* indices,
                            int32_t count);

// An envelope of band maxima of a spectrum in dB of n bins: every half bandwidth, w =
// bandwidth / rate x (n - 1) bins, from bin 0, the point (x / (n - 1), m - 20 t), m the largest
// level (at least -200) within x +- w clipped to the spectrum and t the share of the band cut
// off at the top. Stops once x - w reaches limitBin or x passes the last bin. Configures the
// Envelope as BuildEnvelopeFromPeaks does.
void BuildMaxEnvelope(Envelope& envelope, float bandwidth, float rate, const float* spectrumDb, int32_t n,
                      int32_t limitBin);

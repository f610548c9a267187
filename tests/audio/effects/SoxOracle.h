// Independent references for the audio tests: sox runs a signal through its own filters,
// and responses are measured from impulse responses or steady tones.
#pragma once

#include <string>
#include <vector>

namespace oracle {

// The signal after `sox ... <effects>` at `rate`, 32-bit float, no dither; `channels`
// interleaved (mono by default). Fails the calling test (and returns an empty signal) when
// sox does not run.
std::vector<float> Sox(const std::vector<float>& in, int rate, const std::string& effects, int channels = 1);

// An impulse of height `height` at sample 0, `frames` long.
std::vector<float> Impulse(size_t frames, float height);

// 20 log10 |H(f)| of the impulse response h (divided by the impulse height).
double ResponseDb(const std::vector<float>& h, double frequency, double rate, double height);

// `count` frequencies spaced evenly on a log scale from `from` to `to`.
std::vector<double> LogFrequencies(double from, double to, int count);

// A number as sox reads it, with enough digits.
std::string Num(double v);

}  // namespace oracle

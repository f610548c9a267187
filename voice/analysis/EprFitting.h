// Fitting a frame channel's EpR resonances to its measured spectral shape by coordinate
// search: one resonance at a time, its frequency, gain and bandwidth are each picked from a
// grid of candidates by the least squared error between that resonance's response and what
// the measured shape holds once the excitation and every other resonance are taken out.
// The passes and drivers are AnalysisFrame operations (EprFitting.cpp); the grid searches
// and the template helpers are here.
//
// Every candidate evaluates one working resonance at each point of the search window
// through the resonance tables. Per-frame work, allocating only the working points and the
// frame's own contents; one thread per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/model/AnalysisFrame.h"

// The points of a working envelope: positions x (f = scale x) and levels in dB.
struct EprWorkingPoints {
  std::vector<double> x;
  std::vector<float> y;
  int32_t Count() const { return static_cast<int32_t>(x.size()); }
  // The index of the point nearest to position v (the first of two equally near).
  int32_t NearestIndex(double v) const;
};

// What a grid search tried: the number of candidates and the first and last of them.
struct GridTrace {
  int32_t tried = 0;
  double lowest = 0.0;
  double highest = 0.0;
};

// Candidates lo + k (hi - lo) / n, k = 0 .. n - 1; the first with the least error wins.
double GridSearchGain(const EprWorkingPoints& work, int32_t first, int32_t last, double frequency, double bandwidth,
                      double lo, double hi, int32_t n, float scale);
double GridSearchFrequency(const AnalysisFrame& frame, int32_t channel, const EprWorkingPoints& work, int32_t first,
                           int32_t last, double gain, double bandwidth, int32_t n, float scale);
// The range is capped at 500 Hz (lo at hi - 10) after the caller chose n from it.
double GridSearchBandwidth(const EprWorkingPoints& work, int32_t first, int32_t last, double frequency, double gain,
                           double lo, double hi, int32_t n, float scale, GridTrace* trace = nullptr);

// The first resonance's starting frequency of a template fit: at least 210 Hz, and drawn up
// toward a higher pitch by at most the deviation.
double TemplateStartFrequency(double templateFrequency, double deviation, double pitch);
// The deviations of a template's first four resonances widened by the phoneme's class.
void WidenTemplateDeviations(double deviations[4], bool wide, bool vowel, bool diphthong);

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

// Each refit builds the measured shape less the excitation and the other resonances and
// picks the resonance's frequency, gain and bandwidth by grid searches (the bandwidth only
// with `full`); frequencies stay within `deviation` of where they were. kBadIndex for an
// index outside the list.
ChunkResult RefitExcitationResonance(AnalysisFrame& frame, int32_t channel, float scale, int32_t index, int32_t full,
                                     float deviation);
ChunkResult RefitResonance(AnalysisFrame& frame, int32_t channel, float scale, int32_t index, int32_t full,
                           float deviation);
// Fits a resonance held outside the frame against the frame's shape less all of its model.
ChunkResult FitExternalResonance(AnalysisFrame& frame, int32_t channel, float scale, ResonanceChunk* resonance,
                                 int32_t full, float deviation);
// Fits a new resonance at the largest peak the model leaves unexplained; added while the
// list holds fewer than 25.
ChunkResult AddResonance(AnalysisFrame& frame, int32_t channel, float scale);
// Refits the channel's excitation (gain) and every resonance, puts back neighbours that
// crossed, and raises resonances that sit below the measured level. Needs a pitch.
ChunkResult FitEpr(AnalysisFrame& frame, int32_t channel, float scale, float deviation = 150.0f);
// Starts the channel from a vowel layout of scale / spacing resonances and fits it.
ChunkResult InitVowelEpr(AnalysisFrame& frame, int32_t channel, float scale, float spacing);
// Starts the channel from the phoneme's template (and "ER" for the excitation resonance)
// and fits it; the vowel start without a template; kMalformedBody for a template of fewer than 4 pairs.
ChunkResult FitEprFromTemplate(AnalysisFrame& frame, int32_t channel, float scale, const ResonanceTemplates& templates,
                               const PhonemeDictionary& dictionary, int32_t phoneme, bool wide, float spacing);
// The frame's model as a residual spectrum of n equally spaced bins (levels and phases);
// `keepStorage` is handed to the decoding.
ChunkResult ModelToResidual(AnalysisFrame& frame, int32_t n, float scale, bool keepStorage);

// The excitation-plus-resonances (EpR) voice model of a frame channel: the excitation curve
// E(f) = gain + depth * (exp(slope * f) - 1) in dB, a set of resonances read from the
// response tables, and a residual correction envelope. The estimation and the two
// evaluators are AnalysisFrame operations (EprEstimation.cpp); this header holds what goes
// with them. Per-frame work; allocates only a frame's own contents. One thread per frame.
#pragma once

#include <cstdint>

#include "voice/model/AnalysisFrame.h"

// Sorts the first `count` resonances of the list by centre frequency; those at 1,000,000 Hz
// or above drop off the end of the count. At most 25 are sorted. Returns 0.
int32_t SortResonances(int32_t contentFlag, int32_t& count, ResonanceChunk* const* list);

// What AnalysisFrame::FindEnvelopePeak looks for and what it finds.
struct EnvelopePeakSearch {
  const Envelope* source = nullptr;  // levels (dB) over x = f / scale
  float lowFrequency = 0.0f;         // Hz
  float highFrequency = 0.0f;        // Hz
  float scale = 22050.0f;
  // Results: the levels of the chosen point and its neighbours, its index, and the
  // parabola's peak frequency and level.
  float leftLevel = 0.0f;
  float centreLevel = 0.0f;
  float rightLevel = 0.0f;
  int32_t index = 0;
  float frequency = 0.0f;
  float level = 0.0f;
};

// The excitation-plus-resonances (EpR) voice model of a frame channel: the excitation curve
// E(f) = gain + depth * (exp(slope * f) - 1) in dB, a set of resonances read from the
// response tables, and a residual correction envelope. The estimation and the two
// evaluators are AnalysisFrame operations (EprEstimation.cpp); this header holds what goes
// with them. Per-frame work; allocates only a frame's own contents. One thread per frame.
#pragma once

#include <cstdint>

#include "voice/model/AnalysisFrame.h"

// Sorts the first `count` resonances of the list by centre frequency; those at 1,000,000 Hz
// or above drop off the end of the count. At most 25 are sorted. Returns kOk.
ChunkResult SortResonances(int32_t contentFlag, int32_t& count, ResonanceChunk* const* list);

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

// Estimates the channel's excitation from its peaks (or its spectral shape) and, with
// `update`, rebases its resonance gains so that each keeps its absolute level.
ChunkResult EstimateEpr(AnalysisFrame& frame, int32_t channel, float scale, int32_t update);
// The body of EstimateEpr on explicit lists and excitation values.
ChunkResult FitExcitation(AnalysisFrame& frame, int32_t channel, int32_t resonanceFlag, int32_t& resonanceCount,
                          ResonanceChunk* const* resonanceList, int32_t excitationFlag, int32_t& excitationCount,
                          ResonanceChunk* const* excitationList, float& gain, float& slopeDepth, float& slope,
                          float scale, int32_t update);
// The channel's residual envelope: what the measured levels hold beyond the model.
ChunkResult BuildResidualEnvelope(AnalysisFrame& frame, int32_t channel, float scale);
// A cubic curve through the set peaks over x = f / 22050, its ends 3 dB below the first
// and last peaks: the measured levels when the frame has no spectral shape.
void BuildPeakCurve(const AnalysisFrame& frame, Envelope& curve);
// The EpR level (dB) of the channel at f, summing every resonance; the phase below the
// split frequency.
ChunkResult EprResponseAt(const AnalysisFrame& frame, float f, float scale, float& level, float& phase, int32_t channel,
                          const float* splitFrequency);
// The EpR level following the stronger of the two resonances around f, with a phase ramp
// of 0.8 pi per resonance. The cursor keeps its place between calls at rising f.
ChunkResult EprEnvelopeAt(const AnalysisFrame& frame, ResonanceChunk* const* resonanceList, int32_t n,
                          int32_t firstPhaseIndex, const FrequencyLinks& links, int32_t& cursor, float f,
                          float scale, float& level, float* phase, int32_t channel, const float* splitFrequency,
                          const Envelope* warp);
// SortResonances on channel 0's list.
ChunkResult SortResonances(AnalysisFrame& frame);
// Takes the channel's resonances (less the two given ones) out of the target's levels.
void SubtractResonances(const AnalysisFrame& frame, int32_t channel, Envelope& target, float scale,
                        int32_t excitationToLeaveOut, int32_t resonanceToLeaveOut);
ChunkResult FindEnvelopePeak(const AnalysisFrame& frame, EnvelopePeakSearch& search);
// Adds this frame's residual into the destination's: as amplitudes (mode 0) or as the
// stored values (mode 1).
ChunkResult AddResidualTo(const AnalysisFrame& frame, AnalysisFrame& destination, int32_t mode);

// Shifting the low part of a frame's residual (its residual shape and phases) by a number of
// cents while keeping the phases of its peaks coherent from frame to frame. The caller owns
// the warping state and passes it with every frame of a voice.
//
// How the warp works (our choices where only the outline is fixed):
// - Phase increment: each bin's accumulator advances by 2 pi (map(x) - x) (rate / 2) times
//   the frame step, x = i / (n - 1): the phase a partial gains per frame when moved from
//   its bin's frequency to the mapped one, kept in [0, 2 pi).
// - Peak regions: a residual peak owns the bins from half-way to the previous peak to
//   half-way to the next. Every region moves as a whole by the whole number of bins the
//   map moves its peak, its phases offset by the accumulators of its bins.
// - Band sums: where moved regions overlap, their linear magnitudes add (the band sum of
//   the bins landing there); bins that no region reaches are filled by straight lines
//   between the nearest reached bins, magnitudes and phases alike.
// - Magnitudes travel as linear amplitudes (dB plus the residual level) and go back to dB
//   without it; an amplitude of 0 becomes the lowest level the shape holds.
//
// Allocates in the state when the residual size changes; one thread per state.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/model/AnalysisFrame.h"

struct ResidualWarpState {
  static constexpr int32_t kMaxPeaks = 999;
  float rate = 22050.0f;                // Hz
  float frameStep = 128.0f / 22050.0f;  // s between frames
  std::vector<float> phaseAccumulators;  // per residual bin, radians in [0, 2 pi)
  Envelope frequencyMap;                 // normalised input position -> output position
  SampledEnvelope work;                  // per-bin phase offsets of the current frame
  int32_t residualSize = 0;
  std::vector<double> magnitudes;        // linear, per bin
  std::vector<double> bandSums;          // moved magnitudes, per bin
  std::vector<double> movedPhases;
  std::vector<uint8_t> reached;
  int32_t peakCount = 0;
  float peaks[kMaxPeaks + 1] = {};
};

// Shifts the residual below about 2500 Hz by `cents` (the map returns to the identity
// over the next 1000 Hz), peak regions moved with phase-locked accumulators. A frame
// without pitch clears the accumulators. Return kOk.
ChunkResult WarpResidual(AnalysisFrame& frame, float cents, ResidualWarpState& state);
ChunkResult ApplyResidualWarp(AnalysisFrame& frame, ResidualWarpState& state);

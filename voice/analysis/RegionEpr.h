// The EpR passes over the frames of a region, one channel (0 or 1) at a time: each works on
// every frame (or the voiced ones) with the single-frame estimation and fitting operations,
// or smooths the model's values across frames. Each reports kOk.
//
// Allocate in the frames' EpR contents and in work vectors per call; one thread per region.
#pragma once

#include <cstdint>

#include "voice/base/ChunkStream.h"

class AnalysisFrame;
class RegionChunk;

// Bandwidths of the interior frames drawn straight between the first and last frame's.
ChunkResult InterpolateBandwidths(RegionChunk& region, int32_t channel, float scale);
// FitEpr on every voiced frame, keeping each resonance's frequency and bandwidth.
ChunkResult RefitVoicedFrames(RegionChunk& region, int32_t channel, float scale);
// Resonance gains re-derived from a spectral shape rebuilt from the peaks.
ChunkResult RebuildResonances(RegionChunk& region, int32_t channel, float scale);
ChunkResult RebuildResidualEnvelopes(RegionChunk& region, int32_t channel, float scale);
// The excitation curve folded into the resonance gains, then the model's values averaged
// over neighbouring frames (three, or five inside), twice; with `pull` the first
// bandwidths drawn toward the region's narrowest.
ChunkResult SmoothEprTracks(RegionChunk& region, int32_t channel, float scale, int32_t pull);
ChunkResult SmoothEprTracksB(RegionChunk& region, int32_t channel, float scale);
// Each resonance track averaged over windows of up to 15 frames.
ChunkResult SmoothResonancesByEnvelope(RegionChunk& region, int32_t channel, float scale);
// Channel 0's resonances widened with frequency and their gains set from nearby peaks.
ChunkResult InitResonancesFromPeaks(RegionChunk& region);
// Every voiced frame starts from the template frame's model (extended to rate / 1000
// resonances) and is fitted.
ChunkResult ApplyTemplateFrame(RegionChunk& region, int32_t channel, float rate, AnalysisFrame& templateFrame);
// Excitation folded in, re-estimated, fitted and sorted on every voiced frame.
ChunkResult RefitAllFrames(RegionChunk& region, int32_t channel, float scale, int32_t flag);

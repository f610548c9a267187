// A frame at any time: the region-level lookup of a frame list and the track-level lookup
// that crosses region boundaries. Stored frames are loaded (from memory or the backing
// file), decoded into their full form, and interpolated when the time lies between two.
//
// The lookups allocate in the out frame and in two scratch frames when they interpolate;
// one thread per list or track.
#pragma once

#include <cstdint>

#include "voice/model/FrameList.h"
#include "voice/model/TrackChunk.h"

class AnalysisFrame;
struct PeakFillSettings;

// What a frame looked up by time should hold and how it is made ready: the contents to
// load, the decoding steps applied to each loaded frame (none when null or zero), and the
// settings of decoding and interpolation.
struct FrameRequest {
  uint32_t maskLow = 0;
  uint32_t maskHigh = 0;
  const uint32_t* decodeSteps = nullptr;  // two words, or null
  int32_t hopSize = 0;                     // samples: the residual size of decoding
  int32_t sampleRate = 0;                  // Hz
  float timeScale = 1.0f;
  const PeakFillSettings* peakFill = nullptr;
  int32_t interpolateAll = 1;  // 0: the shapes and levels (contents 7..12) come from the earlier frame
};

// The frame at a region-relative time (clamped to 0..duration): a stored frame alone, or
// the interpolation of the two around the time, loaded from memory or from the backing
// file, decoded and resampled as the request says. kEmpty when the list has no frame.
ChunkResult GetFrameAtTime(const FrameList& list, double time, AnalysisFrame& out, uint32_t maskLow, uint32_t maskHigh,
                           const uint32_t* decodeSteps, int32_t hopSize, int32_t sampleRate, float timeScale,
                           const PeakFillSettings* peakFill, int32_t interpolateAll);
ChunkResult GetFrameAtTime(const FrameList& list, double time, AnalysisFrame& out, const FrameRequest& request);
// The frame at a track time (negative times read as 0), with the contents of the mask,
// decoded by the step mask (two words, or null) and interpolated between the stored frames
// around the time, across a region boundary too; the out frame's time is the track time.
// kNoRegion for a track without regions.
ChunkResult GetFrameAtTime(const TrackChunk& track, double time, AnalysisFrame& out, uint32_t maskLow,
                           uint32_t maskHigh, const uint32_t* decodeSteps, int32_t hopSize, int32_t sampleRate,
                           float timeScale, const PeakFillSettings* peakFill, int32_t interpolateAll);
// Frame i's requested contents into `into` (from the backing file when its contents wait
// there), decoded as the request asks; `into` keeps its time.
void LoadFrame(const FrameList& list, int32_t i, AnalysisFrame& into, const FrameRequest& request);
// Builds `out` between frame ia of `la` and frame ib of `lb` at weight w.
void BlendFrames(const FrameList& la, int32_t ia, const FrameList& lb, int32_t ib, float w, AnalysisFrame& out,
                 const FrameRequest& request);

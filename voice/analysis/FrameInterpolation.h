// The frame between two frames, and the resampling of a frame's waveform by a time scale.
// Both allocate the contents they build; one thread per frame.
#pragma once

#include <cstdint>

#include "voice/base/ChunkStream.h"

class AnalysisFrame;

// Builds `out` between a (t = 0) and b (t = 1) for the contents the mask selects and either
// frame holds: values interpolated, one-sided peaks faded (mode bit 0), phases on the
// circle, the pitch in cents, envelopes morphed, the waveform from the nearer frame and
// resampled by the time scale (mode bit 1), the rest copied. The hop size, the resonance
// mode (0: pairwise) and the spare argument are not used. Allocates the out frame's
// contents. Returns kOk.
ChunkResult InterpolateFrames(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, uint32_t maskLow,
                              uint32_t maskHigh, float t, uint8_t modeFlags, int32_t sampleRate, int32_t hopSize,
                              float timeScale, int32_t resonanceMode, int32_t spare);
// Resamples the frame's 16-bit sample block to trunc(n / scale) samples: linearly between
// neighbours for a scale below 1, every scale-th sample above. Nothing at scale 1.
ChunkResult ResampleWaveform(AnalysisFrame& frame, float timeScale);

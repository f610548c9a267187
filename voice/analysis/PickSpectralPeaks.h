// The peak detector of the real-time pitch and sinusoid analysis: local maxima of a power
// spectrum above a threshold, refined by parabolic interpolation into frequency, level and
// phase.
//
// Allocates the caller's record array on first use only (kMaxSpectralPeaks records) and
// reuses it afterwards; keeps no state; any thread may call it.
#pragma once

#include <cstdint>

constexpr int32_t kMaxSpectralPeaks = 1500;

struct PeakRecord {
  float frequency;    // Hz, from the interpolated bin position
  float level;        // dB re 32768
  float phase;        // radians, interpolated between two bins
  int32_t lobeWidth;  // width of the peak's lobe in bins; -1 when no boundary followed it
  int32_t bin;        // the bin where the peak was found
};

// complex: the interleaved spectrum the phases are read from, or null (phases 0).
// power: bins values of power. With levelsInDb the interpolation runs on dB levels, else on
// magnitudes. A bin is a peak when its power is strictly above threshold squared. A non-zero
// timeOffset moves each phase back by frequency * timeOffset turns; a positive maxFrequency
// ends the search there. peaks: when null, an array of kMaxSpectralPeaks records is
// allocated (new[]) for the caller, and released again when no peak is found. Returns 0.
int32_t PickSpectralPeaks(const float* complex, const float* power, int32_t bins, PeakRecord*& peaks, int32_t& count,
                          float sampleRate, int32_t levelsInDb, float threshold, double timeOffset,
                          float maxFrequency);

// Operations on a residual spectrum held as levels in dB (full scale 32768) and phases, one
// entry per bin, bin b of n at f = rate x b / (n - 1): moving the region of one peak to a new
// frequency, and shifting the residual's formants.
#pragma once

#include <cstdint>

class AnalysisFrame;

// Moves region j (the bins from bounds[j - 1], or 0, up to bounds[j]) from fFrom to fTo Hz:
// levels read at the source position by cubic interpolation and raised by gain, phases
// interpolated and turned by rot; an empty destination bin (<= -200 dB, phase 0) takes them,
// any other adds them as complex values.
void MovePolarRegion(const int32_t* bounds, int32_t j, float fFrom, float fTo, float rot, float gain,
                     const float* sourceLevels, const float* sourcePhases, int32_t n, float rate, float* levels,
                     float* phases);
// Moves the residual's level envelope (smoothed over 600 Hz) by the factor below 4000 Hz,
// raising no bin by more than 20 dB.
void ShiftResidualFormants(float factor, AnalysisFrame& frame, int32_t sampleRate);

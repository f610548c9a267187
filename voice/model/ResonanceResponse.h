// The response of one resonance at a frequency, read from the resonance tables with
// bilinear interpolation: never computed from the resonator formula at run time, since the
// EpR evaluation reads every resonance at every spectral point of every frame.
// Pure reads; any thread.
#pragma once

#include <cstdint>

class ResonanceChunk;

// Linear magnitude of the resonance at f (Hz), on the 16-bit sample scale.
double ResonanceMagnitude(const ResonanceChunk& resonance, double f);
// The magnitude and the phase: 0 below the centre frequency, the tabulated phase from the
// centre up.
void ResonanceResponse(const ResonanceChunk& resonance, double f, double& magnitude, double& phase);

// trunc(|x|) as a 64-bit integer (0 for a value that is not a number, the largest integer
// for magnitudes beyond it).
int64_t TruncAbs(double x);

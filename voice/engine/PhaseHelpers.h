// Free functions on phases (radians) and on sampled curves, shared by the live and offline
// synthesis, the spectral transformation and the real-time analysis step. Double-precision
// arithmetic over arrays of floats; pure, allocation-free, any thread.
#pragma once

#include <cstdint>

// The phase brought into one turn: negative phases into (0, 2 pi], phases of a turn or more
// into [0, 2 pi), anything else unchanged.
double WrapPhase(double phase);

// a - b brought into [-pi, pi], for phases less than a turn apart.
double PhaseDifference(double a, double b);

// Four-point cubic Lagrange interpolation of n samples at a position; the curve passes
// through every sample. Neighbours outside the array read its first or last sample.
double CubicLagrangeSample(const float* samples, int32_t n, double position);

// Linear interpolation of n phases at a position, across the 2 pi boundary where that is the
// shorter way, wrapped. Positions outside the array give its first or last phase. When
// deviation is given it receives the phase of the nearer sample relative to the result.
// The two unnamed arguments are not read.
double PhaseInterpolate(const float* phases, int32_t n, double position, double, double, double* deviation);

double FloorOfFloat(float value);
double CosineOfFloat(float value);

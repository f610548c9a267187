// The engine's units: levels in dB against the 16-bit full scale 32768 and pitch in cents
// relative to 440 Hz, with -FLT_MAX standing for "no level" or "no pitch". Pure functions on
// 32-bit floats, computed in double precision; any thread.
#pragma once

#include <cfloat>

constexpr double kFullScale = 32768.0;
// The unset level, pitch or frequency.
constexpr float kNoLevel = -FLT_MAX;
// Marks an empty peak or residual magnitude and an unset excitation gain or slope depth.
constexpr float kUnsetValue = 10000.0f;

// 32768 * 10^(dB / 20); 0 for -FLT_MAX or below, and for a value that is not a number.
float DbToAmplitude(float db);
// 20 * log10(a / 32768); -FLT_MAX for a <= 0 and for a value that is not a number.
float AmplitudeToDb(float amplitude);
// 1200 * log2(f / 440); -FLT_MAX for f <= 0 and for a value that is not a number.
float HzToCents(float hz);

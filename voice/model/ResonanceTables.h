// The response of one EpR resonance, tabulated: power and phase by bandwidth (rows, 20 Hz
// apart by 10 Hz from 20 to 1500 Hz) and by distance from the centre frequency (columns, 5 Hz
// apart from 0 to 8000 Hz), at the engine's internal rate of 22050 Hz. Built once, on the
// first call of any function here, and only read afterwards; any thread. The plug-in builds
// them while its library loads (BuildResonanceTables), so that no audio thread pays for them;
// a program that never reads them never builds them.
#pragma once

#include <cstdint>

constexpr int32_t kResonanceTableRows = 149;
constexpr int32_t kResonanceTableColumns = 1601;
constexpr double kResonanceRowBandwidthStep = 10.0;   // Hz per row, from 20 Hz
constexpr double kResonanceColumnDistanceStep = 5.0;  // Hz per column, from 0 Hz

// Row r, column c at [r * kResonanceTableColumns + c].
// The squared magnitude of a one-pole resonator normalised to 1 at the centre (times
// 1.00000007), tapered by a Gaussian of 2000 Hz.
const double* ResonancePowerTable();
// The phase of the same response squared, in (-pi, 0] radians.
const double* ResonancePhaseTable();
// Builds both tables now unless they are built already.
void BuildResonanceTables();

// Main lobes of the analysis windows' transforms, the kernels with which the sinusoid
// synthesis draws a peak into a spectrum: values at an offset in bins from the peak,
// normalised to 1 at offset 0.
//
// MainLobeTable is generated once while the library loads; everything here is read-only
// and free of allocation afterwards.
#pragma once

#include <cstdint>

// The 4-term Blackman-Harris main lobe sampled 512 times per bin over [-4, 4) bins:
// entry i stands for the offset i / 512 - 4.
constexpr int32_t kMainLobeTableLength = 4096;
constexpr int32_t kMainLobeStepsPerBin = 512;
const double* MainLobeTable();

// Transform of the type-10 cosine-sum window at an offset in bins; a scale above 1 widens it.
double MainLobeSample(float offset, float scale);
// Transform of the 4-term Blackman-Harris window at an offset in bins.
double BlackmanHarris4MainLobe(float offset);
// sin(N x / 2) / sin(x / 2), or N where sin(x / 2) is 0.
double DirichletKernel(float x, float N);

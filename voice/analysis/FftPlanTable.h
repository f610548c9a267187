// The FFTW 2 real-transform plans of every power-of-two length from 1 to 131072, forward
// (real to half-complex) and backward (half-complex to real), made with estimate planning.
//
// Planning is slow and allocates, so the library's two tables are built while it loads,
// before any plug-in object exists, and destroyed when it unloads; in between they are
// read-only and any thread may run their plans. A plan is out-of-place: it must not run in
// place, and the backward plan overwrites its input.
#pragma once

#include <srfftw.h>

#include <cstdint>

// Rows of the table: row k holds the length 2^k.
constexpr int32_t kFftPlanRows = 18;
constexpr int32_t kMaxFftSize = 1 << (kFftPlanRows - 1);  // 131072
// FftSizeIndex's answer for a length the table holds no plan for.
constexpr int32_t kNoFftPlan = 128;

// Row of a transform length: k for 2^k (1 gives row 0), kNoFftPlan for 0, for negative
// lengths, for lengths that are not powers of two and for lengths above 131072.
int32_t FftSizeIndex(int32_t length);

class FftPlanTable {
 public:
  FftPlanTable();
  ~FftPlanTable();
  FftPlanTable(const FftPlanTable&) = delete;
  FftPlanTable& operator=(const FftPlanTable&) = delete;

  // The plans of a length, or null when the table holds none for it.
  rfftw_plan Forward(int32_t length) const;
  rfftw_plan Backward(int32_t length) const;

  int32_t sizes[kFftPlanRows];
  rfftw_plan backwardPlans[kFftPlanRows];
  rfftw_plan forwardPlans[kFftPlanRows];
};

// The table every SpectralAnalyzer transform runs through.
const FftPlanTable& SpectralPlanTable();
// The table of the sinusoidal-analysis stage's own transforms.
const FftPlanTable& SinusoidalPlanTable();

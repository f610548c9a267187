/*
 * Maps a transform length to a table row and hands out the FFTW plan held there, from two separate
 * tables that share this class but no plans.
 */
#include "voice/analysis/FftPlanTable.h"

int32_t FftSizeIndex(int32_t length) {
  // A power of two has one set bit, so 1024 & 1023 is 0 while 1000 & 999 is not. The range test
  // also keeps the shift below within the table's lengths.
  if (length <= 0 || length > kMaxFftSize || (length & (length - 1)) != 0) return kNoFftPlan;
  int32_t k = 0;
  while ((1 << k) != length) ++k;
  return k;
}

FftPlanTable::FftPlanTable() {
  for (int32_t k = 0; k < kFftPlanRows; ++k) {
    sizes[k] = 1 << k;
    forwardPlans[k] = rfftw_create_plan(sizes[k], FFTW_REAL_TO_COMPLEX, FFTW_ESTIMATE);
    backwardPlans[k] = rfftw_create_plan(sizes[k], FFTW_COMPLEX_TO_REAL, FFTW_ESTIMATE);
  }
}

FftPlanTable::~FftPlanTable() {
  for (int32_t k = 0; k < kFftPlanRows; ++k) {
    rfftw_destroy_plan(forwardPlans[k]);
    rfftw_destroy_plan(backwardPlans[k]);
  }
}

rfftw_plan FftPlanTable::Forward(int32_t length) const {
  const int32_t k = FftSizeIndex(length);
  // The miss value 128 lies past the 18 rows, so it must be caught before indexing.
  return k == kNoFftPlan ? nullptr : forwardPlans[k];
}

rfftw_plan FftPlanTable::Backward(int32_t length) const {
  const int32_t k = FftSizeIndex(length);
  return k == kNoFftPlan ? nullptr : backwardPlans[k];
}

const FftPlanTable& SpectralPlanTable() {
  static const FftPlanTable table;
  return table;
}

const FftPlanTable& SinusoidalPlanTable() {
  static const FftPlanTable table;
  return table;
}

namespace {

// Both tables exist before anything else of the library runs; a caller from another static
// initialiser still finds them built, whatever the order.
[[maybe_unused]] const bool kPlansBuiltAtLoad = (SpectralPlanTable(), SinusoidalPlanTable(), true);

}  // namespace

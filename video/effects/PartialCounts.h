// Histograms of a per-pixel value (a brightness, a channel sum) counted into several
// tables side by side, so that runs of equal values do not wait on one counter: pixel x
// goes to table x mod kPartial, table k at counts + k x kBins. Summing the tables gives
// the histogram. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "video/effects/SampleBilinear.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects::partial {

// Adds a row's values, value(pixel) each.
template <int32_t kBins, int32_t kPartial, typename Value>
inline void CountRow(const tqv::Pixel* row, int32_t width, uint32_t* counts, Value value) {
  int32_t x = 0;
  for (; x + kPartial <= width; x += kPartial)
    for (int32_t k = 0; k < kPartial; ++k) ++counts[k * kBins + value(row[x + k])];
  for (; x < width; ++x) ++counts[value(row[x])];
}

// The same with the values of eight pixels at a time worked out together (AVX2):
// values(pixels) gives them in eight 32-bit lanes.
template <int32_t kBins, int32_t kPartial, typename Value, typename Values>
VIDEO_EFFECTS_AVX2 inline void CountRowAvx2(const tqv::Pixel* row, int32_t width, uint32_t* counts, Value value,
                                            Values values) {
  static_assert(8 % kPartial == 0);
  alignas(32) int32_t eight[8];
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(eight),
                       values(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x))));
    for (int32_t k = 0; k < 8; ++k) ++counts[(k % kPartial) * kBins + eight[k]];
  }
  CountRow<kBins, kPartial>(row + x, width - x, counts, value);
}

}  // namespace video::effects::partial

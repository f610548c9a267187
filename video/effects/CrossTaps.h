// The rows of Crosseyed's tap blur: each output column a weighted sum of source columns at
// fixed offsets, limited to the row, each channel truncated. A plain form, an eight-column
// form in single precision with the same operations in the same order, and an eight-column
// form in 16-bit words for weights that make every sum exact. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "video/effects/SampleBilinear.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

constexpr int kMaxCrossTaps = 9;

// The taps of one frame: column offsets and weights, in their order.
struct TapSet {
  int count;
  const int32_t* offset;
  const float* weight;
};

// Columns first..end-1 of a row, each source column limited to the row; `sums` holds
// four floats per column from `first` on.
inline void CrossRow(const tqv::Pixel* in, int32_t lastColumn, const TapSet& taps, tqv::Pixel* out, int32_t first,
                     int32_t end, float* sums) {
  std::fill(sums, sums + int64_t{end - first} * 4, 0.0f);
  for (int k = 0; k < taps.count; ++k) {
    const float w = taps.weight[k];
    for (int32_t j = first; j < end; ++j) {
      const tqv::Pixel p = in[std::clamp(int64_t{j} + taps.offset[k], int64_t{0}, int64_t{lastColumn})];
      float* s = sums + int64_t{j - first} * 4;
      s[0] += w * static_cast<float>(p & 0xFF);
      s[1] += w * static_cast<float>((p >> 8) & 0xFF);
      s[2] += w * static_cast<float>((p >> 16) & 0xFF);
      s[3] += w * static_cast<float>(p >> 24);
    }
  }
  for (int32_t j = first; j < end; ++j) {
    const float* s = sums + int64_t{j - first} * 4;
    out[j] = static_cast<tqv::Pixel>(s[0]) | (static_cast<tqv::Pixel>(s[1]) << 8) |
             (static_cast<tqv::Pixel>(s[2]) << 16) | (static_cast<tqv::Pixel>(s[3]) << 24);
  }
}

// The same sums eight columns at a time, channel by channel; the last columns of a row
// that do not fill eight go through CrossRow.
VIDEO_EFFECTS_AVX2 inline void CrossRowAvx2(const tqv::Pixel* in, int32_t lastColumn, const TapSet& taps,
                                            tqv::Pixel* out, int32_t width, float* sums) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m256 blue = _mm256_setzero_ps(), green = blue, red = blue, alpha = blue;
    for (int k = 0; k < taps.count; ++k) {
      const __m256 w = _mm256_set1_ps(taps.weight[k]);
      const __m256i p = LoadClampedRun8(in, j + taps.offset[k], lastColumn);
      blue = _mm256_add_ps(blue, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(p, byte))));
      green =
          _mm256_add_ps(green, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte))));
      red = _mm256_add_ps(red, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte))));
      alpha = _mm256_add_ps(alpha, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24))));
    }
    const __m256i result =
        _mm256_or_si256(_mm256_or_si256(_mm256_cvttps_epi32(blue), _mm256_slli_epi32(_mm256_cvttps_epi32(green), 8)),
                        _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(red), 16),
                                        _mm256_slli_epi32(_mm256_cvttps_epi32(alpha), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), result);
  }
  CrossRow(in, lastColumn, taps, out, j, width, sums);
}

// The taps' weights as multiples n_k / 2^shift (shift 0..8): when every weight is such a
// multiple and they sum to at most 1, every product and partial sum of CrossRow is exact
// in single precision (multiples of 2^-shift below 2^8), so each truncated channel is
// (sum of n_k x channel) >> shift, in any order and in 16-bit words, and stays below 256.
struct WholeTaps {
  bool exact;
  int shift;
  int16_t n[kMaxCrossTaps];
};

inline WholeTaps FindWholeTaps(const TapSet& taps) {
  constexpr int kMostShift = 8;
  for (int shift = 0; shift <= kMostShift; ++shift) {
    WholeTaps whole{true, shift, {}};
    int total = 0;
    for (int k = 0; k < taps.count && whole.exact; ++k) {
      const float scaled = std::ldexp(taps.weight[k], shift);
      whole.exact = scaled == std::trunc(scaled) && scaled >= 0.0f && scaled <= float(1 << shift);
      if (whole.exact) {
        whole.n[k] = static_cast<int16_t>(scaled);
        total += whole.n[k];
      }
    }
    if (whole.exact && total <= (1 << shift)) return whole;
  }
  return {false, 0, {}};
}

// CrossRowAvx2 for whole taps: the weighted sums of each channel in 16-bit words.
VIDEO_EFFECTS_AVX2 inline void CrossRowWholeAvx2(const tqv::Pixel* in, int32_t lastColumn, const TapSet& taps,
                                                 const WholeTaps& whole, tqv::Pixel* out, int32_t width, float* sums) {
  const __m256i zero = _mm256_setzero_si256();
  const __m128i shift = _mm_cvtsi32_si128(whole.shift);
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m256i low = zero, high = zero;
    for (int k = 0; k < taps.count; ++k) {
      const __m256i n = _mm256_set1_epi16(whole.n[k]);
      const __m256i p = LoadClampedRun8(in, j + taps.offset[k], lastColumn);
      low = _mm256_add_epi16(low, _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), n));
      high = _mm256_add_epi16(high, _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), n));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                        _mm256_packus_epi16(_mm256_srl_epi16(low, shift), _mm256_srl_epi16(high, shift)));
  }
  CrossRow(in, lastColumn, taps, out, j, width, sums);
}

}  // namespace video::effects

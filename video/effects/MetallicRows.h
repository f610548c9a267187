// Metallic's rows of 32-bit frames four pixels at a time (AVX2): each channel the
// picture's share plus the sheen for the pixel's channel sum, in the same double sums and
// truncations as the one-pixel rule, so every lane equals that rule's result. Allocates
// nothing.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "video/effects/SampleBilinear.h"

namespace video::art {

// What the four-lane rows need: the level table, the sheen colour, the picture share and
// the largest sheen seen so far (raised by the rule).
struct MetalRow {
  const double* level;
  const double* colour;
  double picture;
  const double* known;
};

// The pixels of one row of 32-bit frames in steps of four, as the rule would write them
// (alpha copied); a step where a pixel's level exceeds the largest sheen goes through the
// rule pixel by pixel. Returns the pixels done (a multiple of four).
template <typename Rule>
VIDEO_EFFECTS_AVX2 inline int32_t MetalFour(const MetalRow& row, const uint8_t* s, uint8_t* o, int32_t width,
                                            Rule& rule) {
  const __m128i low8 = _mm_set1_epi32(0xFF);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i top = _mm_set1_epi32(255);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d picture = _mm256_set1_pd(row.picture);
  const __m256d colour[3] = {_mm256_set1_pd(row.colour[0]), _mm256_set1_pd(row.colour[1]),
                             _mm256_set1_pd(row.colour[2])};
  int32_t x = 0;
  for (; x + 4 <= width; x += 4, s += 16, o += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i channel[3] = {_mm_and_si128(pixels, low8), _mm_and_si128(_mm_srli_epi32(pixels, 8), low8),
                                _mm_and_si128(_mm_srli_epi32(pixels, 16), low8)};
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(channel[0], channel[1]), channel[2]);
    const __m256d level = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), row.level, sum, all, 8);
    if (_mm256_movemask_pd(_mm256_cmp_pd(level, _mm256_set1_pd(*row.known), _CMP_GT_OQ)) != 0) {
      for (int i = 0; i < 4; ++i) {
        rule(s + 4 * i, o + 4 * i);
        o[4 * i + 3] = s[4 * i + 3];
      }
      continue;
    }
    __m128i result = _mm_and_si128(pixels, alpha);
    for (int j = 0; j < 3; ++j) {
      const __m256d dimmed = _mm256_mul_pd(_mm256_cvtepi32_pd(channel[j]), picture);
      const __m256d sheen = _mm256_mul_pd(level, colour[j]);
      const __m128i v = _mm256_cvttpd_epi32(_mm256_add_pd(dimmed, sheen));
      const __m128i clamped = _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), top);
      result = _mm_or_si128(result, _mm_slli_epi32(clamped, 8 * j));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), result);
  }
  return x;
}

}  // namespace video::art

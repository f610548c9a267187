// Metallic's rows of 32-bit frames four pixels at a time (AVX2): each channel the
// picture's share plus the sheen for the pixel's channel sum, in the same double sums and
// truncations as the one-pixel rule, so every lane equals that rule's result. Allocates
// nothing.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "video/effects/SampleBilinear.h"

namespace video::art {

// What the four-lane rows need: the level table, the sheen colour, the picture share,
// the largest sheen seen so far (raised by the rule) and the table's largest level.
struct MetalRow {
  const double* level;
  const double* colour;
  double picture;
  const double* known;
  double highest;
};

// The pixels of one row of 32-bit frames in steps of four, as the rule would write them
// (alpha copied); a step where a pixel's level exceeds the largest sheen goes through the
// rule pixel by pixel. Returns the pixels done (a multiple of four).
template <typename Rule>
VIDEO_EFFECTS_AVX2 inline int32_t MetalFour(const MetalRow& row, const uint8_t* s, uint8_t* o, int32_t width,
                                            Rule& rule) {
  const __m128i low8 = _mm_set1_epi32(0xFF);
  // Bytes b0..b3 g0..g3 r0..r3 a0..a3 into pixel order.
  const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i top = _mm_set1_epi32(255);
  const __m256d picture = _mm256_set1_pd(row.picture);
  const __m256d colour[3] = {_mm256_set1_pd(row.colour[0]), _mm256_set1_pd(row.colour[1]),
                             _mm256_set1_pd(row.colour[2])};
  // No level of the table above the largest sheen: no pixel of the row can raise it.
  const bool check = !(row.highest <= *row.known);
  int32_t x = 0;
  for (; x + 4 <= width; x += 4, s += 16, o += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i channel[3] = {_mm_and_si128(pixels, low8), _mm_and_si128(_mm_srli_epi32(pixels, 8), low8),
                                _mm_and_si128(_mm_srli_epi32(pixels, 16), low8)};
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(channel[0], channel[1]), channel[2]);
    // Four loads rather than a gather: fewer steps on the processors at hand.
    const __m256d level = _mm256_setr_pd(row.level[_mm_cvtsi128_si32(sum)], row.level[_mm_extract_epi32(sum, 1)],
                                         row.level[_mm_extract_epi32(sum, 2)], row.level[_mm_extract_epi32(sum, 3)]);
    if (check && _mm256_movemask_pd(_mm256_cmp_pd(level, _mm256_set1_pd(*row.known), _CMP_GT_OQ)) != 0) {
      for (int i = 0; i < 4; ++i) {
        rule(s + 4 * i, o + 4 * i);
        o[4 * i + 3] = s[4 * i + 3];
      }
      continue;
    }
    // Each channel truncated and limited to 255 from above; the packs with unsigned
    // saturation then limit it to 0 from below (values stay within 16-bit words) and
    // bring the four pixels' bytes together, alpha copied.
    __m128i v[3];
    for (int j = 0; j < 3; ++j) {
      const __m256d dimmed = _mm256_mul_pd(_mm256_cvtepi32_pd(channel[j]), picture);
      const __m256d sheen = _mm256_mul_pd(level, colour[j]);
      v[j] = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(dimmed, sheen)), top);
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm_packus_epi32(v[0], v[1]), _mm_packus_epi32(v[2], _mm_srli_epi32(pixels, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, interleave));
  }
  return x;
}

}  // namespace video::art

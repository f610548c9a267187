// Row kernels of the relief, haze and letterbox effects, four pixels at a time in SSE2 or
// eight in AVX2 (chosen at run time by HasAvx2). Each lane takes the one-pixel code's steps
// in the same order, so the bytes are those of that code; no fused multiply-add. Nothing
// here allocates.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "video/families/tqv/PixelOps.h"

namespace video::effects::lanes {

inline bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// Luma of four pixels, (77 red + 150 green + 29 blue) / 256: each pixel's channels as
// 16-bit words multiplied and summed in pairs (29 blue + 150 green, 77 red + 0 alpha), the
// pairs added, the sum shifted.
inline __m128i FourLumas(__m128i pixels) {
  const __m128i weights = _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights));
  const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights));
  const __m128i blueGreen = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i red = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_srli_epi32(_mm_add_epi32(blueGreen, red), 8);
}

// Per channel the mean of two pixels rounded down, alpha 255 (tqv::MeanOfTwo of four pairs).
inline __m128i FourMeans(__m128i a, __m128i b) {
  const __m128i halfDifference = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), _mm_set1_epi8(0x7F));
  return _mm_or_si128(_mm_add_epi8(_mm_and_si128(a, b), halfDifference),
                      _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque)));
}

// Per channel (picture x m + drawing x n) / 256 with m + n = 256, both 0..256, in 16-bit
// words (at most 255 x 256); the picture's alpha.
inline __m128i FourMixes(__m128i picture, __m128i drawing, __m128i m, __m128i n) {
  const __m128i zero = _mm_setzero_si128();
  auto half = [&](__m128i p, __m128i d) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, m), _mm_mullo_epi16(d, n)), 8);
  };
  const __m128i mixed = _mm_packus_epi16(half(_mm_unpacklo_epi8(picture, zero), _mm_unpacklo_epi8(drawing, zero)),
                                         half(_mm_unpackhi_epi8(picture, zero), _mm_unpackhi_epi8(drawing, zero)));
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque));
  return _mm_or_si128(_mm_andnot_si128(alpha, mixed), _mm_and_si128(alpha, picture));
}

// One octave's share of every texel column tx = 0..1023 of a row, for a texel size of 2,
// from the grid rows below (lo) and at (up) the row's grid position: with fx and fy in 0..1,
// (lo(g) x (2 - fx) x fy + lo(g + 1) x fx x fy + up(g) x (2 - fx) x (2 - fy) + up(g + 1) x
// fx x (2 - fy)) / 4 at g = tx / 2 keeps only its nonzero products, whose sums and
// halvings round alike at any scale (the grid holds finite values of 0..1, so each zero
// product adds +0):
//   fy = 0: up(g) at fx = 0, (up(g) + up(g + 1)) x 0.5 at fx = 1;
//   fy = 1: (lo(g) + up(g)) x 0.5 at fx = 0, (((lo(g) + lo(g + 1)) + up(g)) + up(g + 1)) x 0.25 at fx = 1.
// The rows hold mask + 1 values (a power of two, at least 4), read modulo that; `line`
// holds 1024 floats, 16-byte aligned.
inline void TexelLine(const float* lo, const float* up, bool lower, int32_t mask, float* line) {
  constexpr int32_t kTexels = 512;
  auto one = [&](int32_t g) {
    const int32_t g0 = g & mask, g1 = (g + 1) & mask;
    if (lower) {
      line[2 * g] = (lo[g0] + up[g0]) * 0.5f;
      line[2 * g + 1] = (((lo[g0] + lo[g1]) + up[g0]) + up[g1]) * 0.25f;
    } else {
      line[2 * g] = up[g0];
      line[2 * g + 1] = (up[g0] + up[g1]) * 0.5f;
    }
  };
  int32_t g = 0;
  // Four texels at a time while g + 4 stays within the grid row.
  const __m128 half = _mm_set1_ps(0.5f), quarter = _mm_set1_ps(0.25f);
  for (; g + 4 <= std::min(kTexels, mask); g += 4) {
    const __m128 u = _mm_loadu_ps(up + g), u1 = _mm_loadu_ps(up + g + 1);
    __m128 even, odd;
    if (lower) {
      const __m128 l = _mm_loadu_ps(lo + g), l1 = _mm_loadu_ps(lo + g + 1);
      even = _mm_mul_ps(_mm_add_ps(l, u), half);
      odd = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(l, l1), u), u1), quarter);
    } else {
      even = u;
      odd = _mm_mul_ps(_mm_add_ps(u, u1), half);
    }
    _mm_store_ps(line + 2 * g, _mm_unpacklo_ps(even, odd));
    _mm_store_ps(line + 2 * g + 4, _mm_unpackhi_ps(even, odd));
  }
  for (; g < kTexels; ++g) one(g);
}

#define VIDEO_ROW_LANES_AVX2 __attribute__((target("avx2")))

// A veiled channel: int(channel x keep + smoke), its low byte.
template <int kShift>
VIDEO_ROW_LANES_AVX2 inline __m256i VeiledChannel(__m256i pixels, __m256 keep, __m256 smoke) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256 channel = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, kShift), byteMask));
  return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(channel, keep), smoke)), byteMask);
}

// Smoke's veil over a row eight pixels at a time: each channel int(channel x (1 - share) +
// share x 240), alpha 255, the share of column x at shares[x mod 1024]. Works while a run
// of eight stays inside the first `period` shares (a multiple of eight, or the row's end);
// returns the first column left.
VIDEO_ROW_LANES_AVX2 inline int32_t VeilRun8(tqv::Pixel* row, int32_t width, const float* shares, int32_t period) {
  constexpr int32_t kWrap = 1023;
  const __m256 one = _mm256_set1_ps(1.0f), grey = _mm256_set1_ps(240.0f);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(tqv::kOpaque));
  int32_t x = 0;
  for (; x + 8 <= width && (x & kWrap) + 8 <= period; x += 8) {
    const __m256 share = _mm256_loadu_ps(shares + (x & kWrap));
    const __m256 keep = _mm256_sub_ps(one, share), smoke = _mm256_mul_ps(share, grey);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i red = VeiledChannel<16>(p, keep, smoke), green = VeiledChannel<8>(p, keep, smoke);
    const __m256i blue = VeiledChannel<0>(p, keep, smoke);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(green, 8)),
                                        _mm256_or_si256(blue, opaque)));
  }
  return x;
}

// 16x9's row mix eight pixels at a time: each byte (wa x a + wb x b) >> shift, where
// wa + wb = 1 << shift (at most 8); returns the pixels done (n rounded down to eight).
template <uint32_t wa, uint32_t wb, int shift>
VIDEO_ROW_LANES_AVX2 int32_t MixRun8(const tqv::Pixel* a, const tqv::Pixel* b, tqv::Pixel* out, int32_t n) {
  static_assert(wa + wb == (1u << shift) && shift <= 3);
  const __m256i weightA = _mm256_set1_epi16(wa), weightB = _mm256_set1_epi16(wb), zero = _mm256_setzero_si256();
  int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    const __m256i low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), weightA),
                                                           _mm256_mullo_epi16(_mm256_unpacklo_epi8(y, zero), weightB)),
                                          shift);
    const __m256i high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), weightA),
                                                            _mm256_mullo_epi16(_mm256_unpackhi_epi8(y, zero), weightB)),
                                           shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_packus_epi16(low, high));
  }
  return j;
}

}  // namespace video::effects::lanes

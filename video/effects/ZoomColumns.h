// Zoom's row steps: the vertical blend of two rows at 8-bit weights, and the horizontal
// blend of neighbouring blended columns stepped across in fixed point (22 fraction bits,
// 8-bit weights from the fraction's top bits), each in a plain form and eight pixels at a
// time in 16-bit words with the same results. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "video/effects/SampleBilinear.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

constexpr int kFixedFractionBits = 22;
constexpr int kWeightShift = 14;  // 8-bit blend weight from the fraction's top bits

// Each channel (a x A + b x B) >> 8, with A + B <= 255 so no channel spills.
inline tqv::Pixel BlendVertical(tqv::Pixel a, tqv::Pixel b, uint32_t wa, uint32_t wb) {
  const uint32_t low = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb) >> 8) & 0x00FF00FFu;
  const uint32_t high = (((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb) & 0xFF00FF00u;
  return low | high;
}

// Each channel (right x m + left x (255 - m)) >> 8.
inline tqv::Pixel BlendHorizontal(tqv::Pixel left, tqv::Pixel right, uint32_t m) {
  return BlendVertical(right, left, m, 255 - m);
}

// BlendVertical of pixels 0..n-1 of two rows, eight at a time, in 16-bit words: each
// channel's sum stays below 255 x 256. Returns the first pixel not done.
VIDEO_EFFECTS_AVX2 inline int64_t BlendVerticalAvx2(const tqv::Pixel* a, const tqv::Pixel* b, uint32_t wa, uint32_t wb,
                                                    tqv::Pixel* out, int64_t n) {
  const __m256i weightA = _mm256_set1_epi16(static_cast<int16_t>(wa));
  const __m256i weightB = _mm256_set1_epi16(static_cast<int16_t>(wb));
  const __m256i zero = _mm256_setzero_si256();
  int64_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
    const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    auto half = [&](__m256i t, __m256i u) VIDEO_EFFECTS_AVX2 {
      return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t, weightA), _mm256_mullo_epi16(u, weightB)), 8);
    };
    const __m256i first = half(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(below, zero));
    const __m256i second = half(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(below, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_packus_epi16(first, second));
  }
  return j;
}

// BlendHorizontal of eight pixel pairs, each at its own weight m (0..255): each channel
// (right x m + left x (255 - m)) >> 8, in 16-bit words (the sum stays below 255 x 256).
// Each pixel's weight fills its four channel words.
VIDEO_EFFECTS_AVX2 inline __m256i BlendColumns8(__m256i left, __m256i right, __m256i m) {
  const __m256i mPair = _mm256_or_si256(m, _mm256_slli_epi32(m, 16));
  const __m256i keepPair = _mm256_sub_epi16(_mm256_set1_epi16(255), mPair);
  const __m256i zero = _mm256_setzero_si256();
  auto half = [&](__m256i l, __m256i r, __m256i weight, __m256i rest) VIDEO_EFFECTS_AVX2 {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, weight), _mm256_mullo_epi16(l, rest)), 8);
  };
  const __m256i first = half(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(right, zero),
                             _mm256_unpacklo_epi32(mPair, mPair), _mm256_unpacklo_epi32(keepPair, keepPair));
  const __m256i second = half(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(right, zero),
                              _mm256_unpackhi_epi32(mPair, mPair), _mm256_unpackhi_epi32(keepPair, keepPair));
  return _mm256_packus_epi16(first, second);
}

// Columns 0..n-1 of a row from the blended columns, eight at a time: column j at
// position x0 + j dx (22 fraction bits, x0 counted from the first blended column). The
// blended row holds at least n + 1 columns.
// Returns the first column not done.
VIDEO_EFFECTS_AVX2 inline int32_t ZoomColumnsAvx2(const tqv::Pixel* blended, uint64_t x0, uint64_t dx, tqv::Pixel* out,
                                                  int32_t n) {
  const __m256i laneLow = _mm256_setr_epi64x(0, int64_t(dx), int64_t(2 * dx), int64_t(3 * dx));
  const __m256i laneHigh = _mm256_add_epi64(laneLow, _mm256_set1_epi64x(int64_t(4 * dx)));
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i full = _mm256_set1_epi32(255);
  const bool shortSteps = dx <= (uint64_t{1} << kFixedFractionBits);
  int32_t j = 0;
  if (shortSteps) {
    // Steps of at most one column: the eight columns lie within eight of the first, and
    // their positions from that column's start fit 32 bits.
    constexpr uint64_t kFraction = (uint64_t{1} << kFixedFractionBits) - 1;
    const auto step = static_cast<int32_t>(dx);
    const __m256i steps = _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (; j + 8 <= n; j += 8) {
      const uint64_t x = x0 + j * dx;
      const int64_t k0 = static_cast<int64_t>(x >> kFixedFractionBits);
      const __m256i place = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(x & kFraction)), steps);
      const __m256i within = _mm256_srli_epi32(place, kFixedFractionBits);
      const __m256i m = _mm256_and_si256(_mm256_srli_epi32(place, kWeightShift), full);
      const __m256i left =
          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blended + k0)), within);
      const __m256i right =
          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blended + k0 + 1)), within);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), BlendColumns8(left, right, m));
    }
    return j;
  }
  for (; j + 8 <= n; j += 8) {
    const __m256i base = _mm256_set1_epi64x(int64_t(x0 + j * dx));
    const __m256i low = _mm256_add_epi64(base, laneLow);
    const __m256i high = _mm256_add_epi64(base, laneHigh);
    auto pack = [&](int shift) VIDEO_EFFECTS_AVX2 {
      const __m256i a = _mm256_permutevar8x32_epi32(_mm256_srli_epi64(low, shift), evens);
      const __m256i b = _mm256_permutevar8x32_epi32(_mm256_srli_epi64(high, shift), evens);
      return _mm256_permute2x128_si256(a, b, 0x20);
    };
    const __m256i k = pack(kFixedFractionBits);
    const __m256i m = _mm256_and_si256(pack(kWeightShift), full);
    const __m256i left = _mm256_i32gather_epi32(reinterpret_cast<const int*>(blended), k, 4);
    const __m256i right = _mm256_i32gather_epi32(reinterpret_cast<const int*>(blended) + 1, k, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), BlendColumns8(left, right, m));
  }
  return j;
}

}  // namespace video::effects

// Extreme Black and White's per-pixel steps: the histogram of the sums R + G + B, and
// the two levels with a share of the picture mixed back, one pixel at a time and four
// (SSE2) or eight (AVX2) at a time with the same integer results. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "video/effects/FourPixels.h"
#include "video/effects/PartialCounts.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects::black_and_white {

constexpr int32_t kSums = 768;  // R + G + B runs 0..765
constexpr int32_t kPartialCounts = 4;

inline int32_t Sum(tqv::Pixel p) { return tqv::Red(p) + tqv::Green(p) + tqv::Blue(p); }

// R + G + B of eight pixels, one in each 32-bit lane.
VIDEO_EFFECTS_AVX2 inline __m256i SumsEight(__m256i pixels) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, _mm256_set1_epi32(0x00010101)), _mm256_set1_epi16(1));
}

// Adds the sums R + G + B of a row's pixels to kPartialCounts histograms side by side.
inline void CountRow(const tqv::Pixel* row, int32_t width, uint32_t* counts) {
  partial::CountRow<kSums, kPartialCounts>(row, width, counts, Sum);
}

// CountRow with the values of eight pixels at a time worked out together.
VIDEO_EFFECTS_AVX2 inline void CountRowAvx2(const tqv::Pixel* row, int32_t width, uint32_t* counts) {
  partial::CountRowAvx2<kSums, kPartialCounts>(row, width, counts, Sum, SumsEight);
}

// Each channel (k x channel + level x (256 - k)) >> 8, level 15 below the threshold and
// 248 from it; each product and sum stays below 2^16, so 16-bit multiplies give the exact
// values.
struct Levels {
  int32_t threshold;
  uint32_t k;

  tqv::Pixel One(tqv::Pixel c) const {
    const uint32_t level = Sum(c) < threshold ? tqv::kChannelFloor : tqv::kChannelCeiling;
    const uint32_t base = level * (256 - k);
    return tqv::kOpaque | (((k * ((c >> 16) & 0xFF) + base) >> 8) << 16) |
           (((k * ((c >> 8) & 0xFF) + base) >> 8) << 8) | ((k * (c & 0xFF) + base) >> 8);
  }

  // Four at a time; returns the pixels done.
  int32_t Four(const tqv::Pixel* in, tqv::Pixel* out, int32_t columns) const {
    const __m128i weight = _mm_set1_epi32(static_cast<int32_t>(k));
    const __m128i dark = _mm_set1_epi32(static_cast<int32_t>(tqv::kChannelFloor * (256 - k)));
    const __m128i bright = _mm_set1_epi32(static_cast<int32_t>(tqv::kChannelCeiling * (256 - k)));
    int32_t x = 0;
    for (; x + 4 <= columns; x += 4) {
      const __m128i c = four::Load(in + x);
      const __m128i red = four::Channel(c, 16), green = four::Channel(c, 8), blue = four::Channel(c, 0);
      const __m128i sum = _mm_add_epi32(_mm_add_epi32(red, green), blue);
      const __m128i base = four::Select(_mm_cmplt_epi32(sum, _mm_set1_epi32(threshold)), dark, bright);
      auto level = [&](__m128i channel) {
        return _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(weight, channel), base), 8);
      };
      four::Store(out + x, four::MakeOpaque(level(red), level(green), level(blue)));
    }
    return x;
  }

  // Eight at a time (AVX2), in the same steps; returns the pixels done.
  VIDEO_EFFECTS_AVX2 int32_t Eight(const tqv::Pixel* in, tqv::Pixel* out, int32_t columns) const {
    const __m256i weight = _mm256_set1_epi32(static_cast<int32_t>(k));
    const __m256i dark = _mm256_set1_epi32(static_cast<int32_t>(tqv::kChannelFloor * (256 - k)));
    const __m256i bright = _mm256_set1_epi32(static_cast<int32_t>(tqv::kChannelCeiling * (256 - k)));
    const __m256i limit = _mm256_set1_epi32(threshold);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 8 <= columns; x += 8) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
      const __m256i base = _mm256_blendv_epi8(bright, dark, _mm256_cmpgt_epi32(limit, SumsEight(c)));
      auto level = [&](int shift) VIDEO_EFFECTS_AVX2 {
        const __m256i channel = _mm256_and_si256(_mm256_srli_epi32(c, shift), low8);
        return _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi16(weight, channel), base), 8),
                                 shift);
      };
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out + x),
          _mm256_or_si256(_mm256_or_si256(level(16), level(8)),
                          _mm256_or_si256(level(0), _mm256_set1_epi32(static_cast<int32_t>(tqv::kOpaque)))));
    }
    return x;
  }
};

}  // namespace video::effects::black_and_white

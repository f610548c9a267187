// Extreme Contrast's per-pixel steps: each pixel's brightness, its histogram, and the
// pixel scaled toward the equalised brightness with its colour kept, one pixel at a time
// and four (SSE2) or 24 (AVX2) at a time in the same single-precision operations in
// the same order, so every byte equals the one-pixel result. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "video/effects/FourPixels.h"
#include "video/effects/PartialCounts.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects::contrast {

constexpr int32_t kBins = 4096;
constexpr int32_t kPartialCounts = 4;
constexpr float kTableToUnit = 1.0f / 256.0f;
constexpr float kLumaToUnit = 1.0f / 65280.0f;
constexpr int kGainPasses = 3;  // repeated so a pixel clipped at 255 still nears its target

// Brightness 0..4080.
inline uint32_t Brightness(tqv::Pixel p) {
  return (77u * ((p >> 16) & 0xFF) + 150u * ((p >> 8) & 0xFF) + 29u * (p & 0xFF)) >> 4;
}

// One pixel: scaled toward the table's brightness with its colour kept, then mixed with
// the unadjusted pixel by `blend`; its alpha byte stays.
inline tqv::Pixel EqualizePixel(tqv::Pixel c, const uint32_t* table, float blend) {
  const int red0 = tqv::Red(c), green0 = tqv::Green(c), blue0 = tqv::Blue(c);
  if (red0 + green0 + blue0 == 0) return c & 0xFF000000u;
  const float target = static_cast<float>(table[Brightness(c)]) * kTableToUnit;
  float red = red0, green = green0, blue = blue0;
  for (int pass = 0; pass < kGainPasses; ++pass) {
    if (!(red + green + blue > 3.0f)) break;
    const float luma = (29.0f * blue + 150.0f * green + 77.0f * red) * kLumaToUnit;
    const float gain = target / luma;
    red = std::min(255.0f, red * gain);
    green = std::min(255.0f, green * gain);
    blue = std::min(255.0f, blue * gain);
  }
  auto mix = [blend](int unadjusted, float adjusted) {
    return static_cast<int>(blend * unadjusted + (1.0f - blend) * adjusted);
  };
  return tqv::MakePixel(mix(red0, red), mix(green0, green), mix(blue0, blue), tqv::Alpha(c));
}

// Four pixels through EqualizePixel's steps, each lane in the same single-precision
// operations in the same order, so every byte equals the scalar result.
inline void EqualizeFour(const tqv::Pixel* in, tqv::Pixel* out, const uint32_t* table, float blend) {
  const __m128i c = four::Load(in);
  const __m128i red0 = four::Channel(c, 16), green0 = four::Channel(c, 8), blue0 = four::Channel(c, 0);
  const __m128 target = _mm_mul_ps(_mm_setr_ps(static_cast<float>(table[Brightness(in[0])]),
                                               static_cast<float>(table[Brightness(in[1])]),
                                               static_cast<float>(table[Brightness(in[2])]),
                                               static_cast<float>(table[Brightness(in[3])])),
                                   _mm_set1_ps(kTableToUnit));
  const __m128 redIn = _mm_cvtepi32_ps(red0), greenIn = _mm_cvtepi32_ps(green0), blueIn = _mm_cvtepi32_ps(blue0);
  __m128 red = redIn, green = greenIn, blue = blueIn;
  __m128 active = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const __m128 ceiling = _mm_set1_ps(255.0f);
  for (int pass = 0; pass < kGainPasses; ++pass) {
    active = _mm_and_ps(active, _mm_cmpgt_ps(_mm_add_ps(_mm_add_ps(red, green), blue), _mm_set1_ps(3.0f)));
    if (_mm_movemask_ps(active) == 0) break;
    const __m128 luma = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(29.0f), blue),
                                                         _mm_mul_ps(_mm_set1_ps(150.0f), green)),
                                              _mm_mul_ps(_mm_set1_ps(77.0f), red)),
                                   _mm_set1_ps(kLumaToUnit));
    const __m128 gain = _mm_div_ps(target, luma);
    auto scale = [&](__m128 v) {
      const __m128 scaled = _mm_min_ps(_mm_mul_ps(v, gain), ceiling);
      return _mm_or_ps(_mm_and_ps(active, scaled), _mm_andnot_ps(active, v));
    };
    red = scale(red);
    green = scale(green);
    blue = scale(blue);
  }
  const __m128 keep = _mm_set1_ps(blend), adjust = _mm_set1_ps(1.0f - blend);
  auto mix = [&](__m128 unadjusted, __m128 adjusted) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(keep, unadjusted), _mm_mul_ps(adjust, adjusted)));
  };
  const __m128i alpha = _mm_and_si128(c, _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque)));
  const __m128i result = _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque)),
                                                       four::MakeOpaque(mix(redIn, red), mix(greenIn, green),
                                                                        mix(blueIn, blue))),
                                      alpha);
  // A black pixel stays black.
  const __m128i black = _mm_cmpeq_epi32(_mm_add_epi32(_mm_add_epi32(red0, green0), blue0), _mm_setzero_si128());
  four::Store(out, four::Select(black, alpha, result));
}

// Brightness of eight pixels, one in each 32-bit lane.
VIDEO_EFFECTS_AVX2 inline __m256i BrightnessEight(__m256i pixels) {
  const __m256i zero = _mm256_setzero_si256();
  // Blue x 29 + green x 150 and red x 77 + alpha x 0 of each pixel, then their sum.
  const __m256i weights = _mm256_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0, 29, 150, 77, 0, 29, 150, 77, 0);
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights);
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights);
  // hadd keeps each 128-bit half's pixel order: 0, 1, 2, 3 | 4, 5, 6, 7.
  return _mm256_srli_epi32(_mm256_hadd_epi32(low, high), 4);
}

// Adds a row's brightnesses to kPartialCounts histograms side by side.
inline void CountRow(const tqv::Pixel* row, int32_t width, uint32_t* counts) {
  partial::CountRow<kBins, kPartialCounts>(row, width, counts, Brightness);
}

// CountRow with the values of eight pixels at a time worked out together.
VIDEO_EFFECTS_AVX2 inline void CountRowAvx2(const tqv::Pixel* row, int32_t width, uint32_t* counts) {
  partial::CountRowAvx2<kBins, kPartialCounts>(row, width, counts, Brightness, BrightnessEight);
}

// EqualizePixel's steps for the first pixels of a row, 24 at a time (AVX2): three sets of
// eight lanes side by side, so that the dependent gain passes of one set overlap those of
// the others. Every pass runs on every lane; a lane whose sum is no longer above
// 3 keeps its values, as EqualizePixel's loop stops for it. Returns the pixels done.
VIDEO_EFFECTS_AVX2 inline int32_t EqualizeRowAvx2(const tqv::Pixel* in, tqv::Pixel* out, int32_t n,
                                                  const uint32_t* table, float blend) {
  constexpr int kSets = 3;
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256 ceiling = _mm256_set1_ps(255.0f), three = _mm256_set1_ps(3.0f);
  const __m256 toUnit = _mm256_set1_ps(kTableToUnit), lumaToUnit = _mm256_set1_ps(kLumaToUnit);
  const __m256 blueWeight = _mm256_set1_ps(29.0f), greenWeight = _mm256_set1_ps(150.0f),
               redWeight = _mm256_set1_ps(77.0f);
  const __m256 keep = _mm256_set1_ps(blend), adjust = _mm256_set1_ps(1.0f - blend);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(tqv::kOpaque));
  int32_t i = 0;
  for (; i + 8 * kSets <= n; i += 8 * kSets) {
    __m256i c[kSets];
    __m256 target[kSets], redIn[kSets], greenIn[kSets], blueIn[kSets], red[kSets], green[kSets], blue[kSets],
        active[kSets];
#pragma GCC unroll 3
    for (int s = 0; s < kSets; ++s) {
      c[s] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8 * s));
      target[s] = _mm256_mul_ps(
          _mm256_cvtepi32_ps(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), BrightnessEight(c[s]), 4)),
          toUnit);
      redIn[s] = red[s] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c[s], 16), low8));
      greenIn[s] = green[s] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c[s], 8), low8));
      blueIn[s] = blue[s] = _mm256_cvtepi32_ps(_mm256_and_si256(c[s], low8));
      active[s] = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    }
#pragma GCC unroll 3
    for (int pass = 0; pass < kGainPasses; ++pass) {
#pragma GCC unroll 3
      for (int s = 0; s < kSets; ++s) {
        active[s] =
            _mm256_and_ps(active[s], _mm256_cmp_ps(_mm256_add_ps(_mm256_add_ps(red[s], green[s]), blue[s]), three,
                                                   _CMP_GT_OQ));
        const __m256 luma = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(blueWeight, blue[s]),
                                                                      _mm256_mul_ps(greenWeight, green[s])),
                                                        _mm256_mul_ps(redWeight, red[s])),
                                          lumaToUnit);
        const __m256 gain = _mm256_div_ps(target[s], luma);
        red[s] = _mm256_blendv_ps(red[s], _mm256_min_ps(_mm256_mul_ps(red[s], gain), ceiling), active[s]);
        green[s] = _mm256_blendv_ps(green[s], _mm256_min_ps(_mm256_mul_ps(green[s], gain), ceiling), active[s]);
        blue[s] = _mm256_blendv_ps(blue[s], _mm256_min_ps(_mm256_mul_ps(blue[s], gain), ceiling), active[s]);
      }
    }
#pragma GCC unroll 3
    for (int s = 0; s < kSets; ++s) {
      auto mix = [&](__m256 unadjusted, __m256 adjusted) VIDEO_EFFECTS_AVX2 {
        return _mm256_and_si256(
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(keep, unadjusted), _mm256_mul_ps(adjust, adjusted))),
            low8);
      };
      const __m256i alpha = _mm256_and_si256(c[s], opaque);
      const __m256i result =
          _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(mix(redIn[s], red[s]), 16)),
                          _mm256_or_si256(_mm256_slli_epi32(mix(greenIn[s], green[s]), 8), mix(blueIn[s], blue[s])));
      // A black pixel stays black.
      const __m256i black = _mm256_cmpeq_epi32(_mm256_andnot_si256(opaque, c[s]), _mm256_setzero_si256());
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8 * s), _mm256_blendv_epi8(result, alpha, black));
    }
  }
  return i;
}

}  // namespace video::effects::contrast

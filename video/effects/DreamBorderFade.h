// DreamBorder's fade: each pixel's distance from the centre, its fade alpha, and the
// pixel it becomes (the picture inside the inner radius, the white border beyond the
// outer one, a blend of the two between them), one pixel at a time and in AVX2 rows that
// take the same double-precision steps, so every lane equals the one-pixel result.
// Allocates nothing.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {

constexpr tqv::Pixel kDreamBorder = 0xFFF8F8F8u;

// The fade's blends, computed once: mixed[alpha][channel] is the channel blended
// toward the border's by alpha, as tqv::BlendPixel mixes it.
struct FadeTable {
  uint8_t mixed[256][256];
};

inline const FadeTable& FadeBlends() {
  static const FadeTable table = [] {
    FadeTable t{};
    const int border = tqv::Blue(kDreamBorder);
    for (int alpha = 0; alpha < 256; ++alpha) {
      const double a = alpha * tqv::kByteToUnit;
      for (int from = 0; from < 256; ++from) {
        const int value = static_cast<int>((1.0 - a) * from + a * border);
        t.mixed[alpha][from] = static_cast<uint8_t>(std::clamp(value, tqv::kChannelFloor, tqv::kChannelCeiling));
      }
    }
    return t;
  }();
  return table;
}

// The fade's alpha before limiting, for a pixel at distance d: in 0..255 inside the fade
// (r0 < d <= r1), where truncation needs no guard.
inline int32_t DreamFadeAlpha(double d, float r0, float r1) { return TruncateToInt((d - r0) / (r1 - r0) * 255.0); }

// The pixel at distance d with the fade alpha DreamFadeAlpha gives (unused outside the
// fade), from the picture's pixel p, with p's alpha byte.
inline tqv::Pixel DreamPixel(double d, int32_t alpha, tqv::Pixel p, float r0, float r1, const FadeTable& blends) {
  if (d <= r0) return p;
  // The fade needs r1 above r0; a border with none is white at once.
  if (static_cast<float>(d) > r1 || r1 <= r0) return tqv::WithAlpha(kDreamBorder, tqv::Alpha(p));
  const int limited = std::clamp(alpha, 0, 255);
  if (limited == 255) return tqv::WithAlpha(kDreamBorder, tqv::Alpha(p));
  const uint8_t* mix = blends.mixed[limited];
  return tqv::MakePixel(mix[tqv::Red(p)], mix[tqv::Green(p)], mix[tqv::Blue(p)], tqv::Alpha(p));
}

// A row's distances from the centre and their fade alphas (truncated, not yet limited),
// four at a time in the same double-precision steps. A four whose pixels all lie well
// inside r0 or well beyond the fade (by a thousandth of the radius, far beyond any
// rounding) skips the square roots and divisions: such a pixel's distance is given as 0
// inside and as +infinity beyond, which DreamPixel and DreamPixelsAvx2 treat alike, and
// its alpha goes unread. Returns the first column not done.
VIDEO_EFFECTS_AVX2 inline int32_t DistancesAvx2(const double* across, double dy2, float r0, float r1, double* distance,
                                                int32_t* alphas, int32_t columns) {
  const __m256d vertical = _mm256_set1_pd(dy2), inner = _mm256_set1_pd(r0), band = _mm256_set1_pd(r1 - r0);
  const __m256d reciprocal = _mm256_set1_pd(1.0 / static_cast<double>(r1 - r0));
  // The shortcut needs radii of at least 0; a border with r1 at or below r0 starts at r0.
  const bool judge = r0 >= 0.0f && r1 >= 0.0f && std::isfinite(r0) && std::isfinite(r1);
  const double well = 0.999 * r0, past = 1.001 * std::max(r0, r1);
  const __m256d near = _mm256_set1_pd(judge ? well * well : -1.0);
  const __m256d far = _mm256_set1_pd(judge ? past * past : INFINITY);
  int32_t i = 0;
  for (; i + 4 <= columns; i += 4) {
    const __m256d squared = _mm256_add_pd(_mm256_loadu_pd(across + i), vertical);
    const __m256d inside = _mm256_cmp_pd(squared, near, _CMP_LE_OQ);
    const __m256d beyond = _mm256_cmp_pd(squared, far, _CMP_GE_OQ);
    if (_mm256_movemask_pd(_mm256_or_pd(inside, beyond)) == 0xF) {
      _mm256_storeu_pd(distance + i, _mm256_and_pd(beyond, _mm256_set1_pd(INFINITY)));
      continue;
    }
    const __m256d d = _mm256_sqrt_pd(squared);
    _mm256_storeu_pd(distance + i, d);
    // The alpha by the band's reciprocal lies within a few units in the last place of the
    // one by the division; it truncates alike unless it lies that close to a whole number,
    // and then the four take the division.
    __m256d scaled = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(d, inner), reciprocal), _mm256_set1_pd(255.0));
    const __m256d off =
        _mm256_andnot_pd(_mm256_set1_pd(-0.0),
                         _mm256_sub_pd(scaled, _mm256_round_pd(scaled, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
    if (_mm256_movemask_pd(_mm256_cmp_pd(off, _mm256_set1_pd(1e-9), _CMP_LT_OQ)) != 0)
      scaled = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(d, inner), band), _mm256_set1_pd(255.0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alphas + i), _mm256_cvttpd_epi32(scaled));
  }
  return i;
}

// A row's distances and fade alphas: four columns at a time with AVX2 (`wide`, with its
// shortcut), then two at a time, then one, all in the same double-precision steps.
inline void RowDistances(const double* across, double dy2, float r0, float r1, double* distance, int32_t* alphas,
                         int32_t columns, bool wide) {
  int32_t i = wide ? DistancesAvx2(across, dy2, r0, r1, distance, alphas, columns) : 0;
  const __m128d vertical = _mm_set1_pd(dy2), inner = _mm_set1_pd(r0), band = _mm_set1_pd(r1 - r0);
  for (; i + 2 <= columns; i += 2) {
    const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(across + i), vertical));
    _mm_storeu_pd(distance + i, d);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alphas + i),
                     _mm_cvttpd_epi32(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(d, inner), band), _mm_set1_pd(255.0))));
  }
  for (; i < columns; ++i) {
    distance[i] = std::sqrt(across[i] + dy2);
    alphas[i] = DreamFadeAlpha(distance[i], r0, r1);
  }
}

// The pixels of a row from its distances and alphas, eight at a time: the picture inside
// r0, the border beyond r1 or at a full alpha, and between them each channel mixed with
// the border in the steps FadeBlends tabulates; each keeps the picture's alpha byte.
// Returns the first column not done.
VIDEO_EFFECTS_AVX2 inline int32_t DreamPixelsAvx2(const double* distance, const int32_t* alphas, const tqv::Pixel* in,
                                                  tqv::Pixel* out, int32_t columns, float r0, float r1) {
  const __m256d inner = _mm256_set1_pd(r0);
  const __m256 outer = _mm256_set1_ps(r1);
  const __m256i noFade = _mm256_set1_epi32(r1 <= r0 ? -1 : 0);
  const __m256i full = _mm256_set1_epi32(255);
  const __m256i border = _mm256_set1_epi32(static_cast<int>(kDreamBorder));
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256d borderLevel = _mm256_set1_pd(tqv::Blue(kDreamBorder));
  const __m256d unit = _mm256_set1_pd(tqv::kByteToUnit);
  const __m128i floor = _mm_set1_epi32(tqv::kChannelFloor);
  const __m128i ceiling = _mm_set1_epi32(tqv::kChannelCeiling);
  // The low halves of two sets of four 64-bit lanes, as eight 32-bit lanes.
  auto narrow = [&](__m256d a, __m256d b) VIDEO_EFFECTS_AVX2 {
    return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(a), evens),
                                     _mm256_permutevar8x32_epi32(_mm256_castpd_si256(b), evens), 0x20);
  };
  int32_t i = 0;
  for (; i + 8 <= columns; i += 8) {
    const __m256d d0 = _mm256_loadu_pd(distance + i);
    const __m256d d1 = _mm256_loadu_pd(distance + i + 4);
    const __m256i inside = narrow(_mm256_cmp_pd(d0, inner, _CMP_LE_OQ), _mm256_cmp_pd(d1, inner, _CMP_LE_OQ));
    const __m256 single = _mm256_set_m128(_mm256_cvtpd_ps(d1), _mm256_cvtpd_ps(d0));
    const __m256i alpha = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphas + i)), _mm256_setzero_si256()),
        full);
    const __m256i past = _mm256_castps_si256(_mm256_cmp_ps(single, outer, _CMP_GT_OQ));
    const __m256i beyond = _mm256_or_si256(_mm256_or_si256(past, noFade), _mm256_cmpeq_epi32(alpha, full));
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    // No pixel in the fade: each is the picture or the border.
    if (_mm256_movemask_epi8(_mm256_or_si256(inside, beyond)) == -1) {
      const __m256i drawn = _mm256_blendv_epi8(border, pixels, inside);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(drawn, pixels, alphaBytes));
      continue;
    }
    __m256i mixed = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
      const __m128i level = half == 0 ? _mm256_castsi256_si128(alpha) : _mm256_extracti128_si256(alpha, 1);
      const __m256d a = _mm256_mul_pd(_mm256_cvtepi32_pd(level), unit);
      const __m256d keep = _mm256_sub_pd(_mm256_set1_pd(1.0), a);
      const __m256d added = _mm256_mul_pd(a, borderLevel);
      const __m128i four = half == 0 ? _mm256_castsi256_si128(pixels) : _mm256_extracti128_si256(pixels, 1);
      __m128i result = _mm_setzero_si128();
      for (int shift = 0; shift < 24; shift += 8) {
        const __m128i from = _mm_and_si128(_mm_srli_epi32(four, shift), _mm256_castsi256_si128(low8));
        const __m128i value = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(keep, _mm256_cvtepi32_pd(from)), added));
        result = _mm_or_si128(result, _mm_slli_epi32(_mm_min_epi32(_mm_max_epi32(value, floor), ceiling), shift));
      }
      mixed = half == 0 ? _mm256_or_si256(mixed, _mm256_castsi128_si256(result))
                        : _mm256_or_si256(mixed, _mm256_inserti128_si256(_mm256_setzero_si256(), result, 1));
    }
    __m256i p = _mm256_blendv_epi8(mixed, border, beyond);
    p = _mm256_blendv_epi8(p, pixels, _mm256_or_si256(inside, alphaBytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
  }
  return i;
}

}  // namespace video::effects

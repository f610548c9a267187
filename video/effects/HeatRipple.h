// Heat's ripple windows: the tables a frame builds, the new pixel of one column of a
// window (the row read at the shaped position, blended between two columns), and the
// same for a window's columns four and eight at a time in two steps: where each column
// reads (worked out in double precision with the same operations), then the blends.
// Allocates nothing.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

constexpr int kShapeSteps = 201;  // a quarter wave from -1 to +1
constexpr int kWaveSteps = 180;   // one full wave

struct HeatTables {
  double shape[kShapeSteps];
  float wave[kWaveSteps];
};

// The blend of RipplePixel between columns k and k + 1 at weight w (0..255): two channels
// share a word, each below 2^16.
inline tqv::Pixel RippleBlend(tqv::Pixel a, tqv::Pixel b, uint32_t w) {
  constexpr uint32_t kPair = 0x00FF00FFu;
  const uint32_t low = ((((a & kPair) * (256 - w) + (b & kPair) * w)) >> 8) & kPair;
  const uint32_t high = (((a >> 8) & kPair) * (256 - w) + ((b >> 8) & kPair) * w) & ~kPair;
  return low | high;
}

// The new pixel of column x of a ripple window: the row read at the shaped position.
inline tqv::Pixel RipplePixel(const tqv::Pixel* row, int32_t last, double centre, double h, const HeatTables& tables,
                              int32_t x) {
  const double v = (x - centre) / h;
  const double s = v < -1.0  ? tables.shape[0]
                   : v > 1.0 ? tables.shape[kShapeSteps - 1]
                             : tables.shape[std::clamp(TruncateToInt((v + 1.0) * 100.0), 0, kShapeSteps - 1)];
  const double source = s * h + centre;
  if (source < 0.0) return row[0];
  if (source >= last) return row[last];
  const int32_t k = static_cast<int32_t>(std::floor(source));
  const uint32_t w = static_cast<uint32_t>(TruncateToInt(source * 256.0)) & 0xFF;
  return RippleBlend(row[k], row[k + 1], w);
}

// Where RipplePixel reads, for columns lo, lo + 1, ... four at a time with the same
// double-precision operations: (k << 8) | w, or kFirstColumn / kLastColumn for a position
// before or beyond the row. The positions depend on the window alone, so they are all
// worked out before the row is read. Returns the first column not done.
//
// The table index needs no tests of v against -1 and 1: below -1 it truncates to 0 or
// less and above 1 to 200 or more, so limiting it to the table gives the end entries
// (and NaN reads entry 0, as TruncateToInt gives it); it is held below 400 before the
// conversion, so a far position cannot wrap. For a position of 0 or more, (k << 8) | w
// is trunc(256 x position) itself, the product being exact. kEdges: positions may fall
// before or beyond the row and take the markers.
constexpr int32_t kFirstColumn = -1;
constexpr int32_t kLastColumn = -2;
template <bool kEdges>
VIDEO_EFFECTS_AVX2 inline int32_t RipplePlacesAvx2(int32_t last, double centre, double h, const HeatTables& tables,
                                                   int32_t lo, int32_t hi, int32_t* places) {
  const __m256d c = _mm256_set1_pd(centre);
  const __m256d width = _mm256_set1_pd(h);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d indexLimit = _mm256_set1_pd(2.0 * kShapeSteps);
  const __m256d lastColumn = _mm256_set1_pd(static_cast<double>(last));
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  const __m256i narrow = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  int32_t x = lo;
  for (; x + 3 <= hi; x += 4) {
    const __m256d column = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), steps));
    const __m256d v = _mm256_div_pd(_mm256_sub_pd(column, c), width);
    // min(limit, NaN) keeps the NaN.
    const __m128i rawIndex =
        _mm256_cvttpd_epi32(_mm256_min_pd(indexLimit, _mm256_mul_pd(_mm256_add_pd(v, one), _mm256_set1_pd(100.0))));
    const __m128i index = _mm_min_epi32(_mm_max_epi32(rawIndex, _mm_setzero_si128()), _mm_set1_epi32(kShapeSteps - 1));
    const __m256d s = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), tables.shape, index,
                                               _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    const __m256d source = _mm256_add_pd(_mm256_mul_pd(s, width), c);
    __m128i place = _mm256_cvttpd_epi32(_mm256_mul_pd(source, _mm256_set1_pd(256.0)));
    if constexpr (kEdges) {
      const __m256d before = _mm256_cmp_pd(source, _mm256_setzero_pd(), _CMP_LT_OQ);
      const __m256d beyond = _mm256_cmp_pd(source, lastColumn, _CMP_GE_OQ);
      place = _mm_blendv_epi8(place, _mm_set1_epi32(kFirstColumn),
                              _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(before), narrow)));
      place = _mm_blendv_epi8(place, _mm_set1_epi32(kLastColumn),
                              _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(beyond), narrow)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(places + (x - lo)), place);
  }
  return x;
}

// Whether every position of a window lies well inside the row (the shape keeps them
// within centre +- h): its places and pixels then need no edge tests.
inline bool WindowInside(double centre, double h, int32_t last) {
  return centre - h >= 1.0 && centre + h <= last - 1.0;
}

// The places of a window.
VIDEO_EFFECTS_AVX2 inline int32_t RipplePlaces(int32_t last, double centre, double h, const HeatTables& tables,
                                               int32_t lo, int32_t hi, int32_t* places) {
  if (WindowInside(centre, h, last)) return RipplePlacesAvx2<false>(last, centre, h, tables, lo, hi, places);
  return RipplePlacesAvx2<true>(last, centre, h, tables, lo, hi, places);
}

// The pixels of `count` places, eight at a time; returns how many are done. kEdges: the
// places may hold the markers.
template <bool kEdges>
VIDEO_EFFECTS_AVX2 inline int32_t RippleBlendAvx2(const tqv::Pixel* row, int32_t last, const int32_t* places,
                                                  int32_t count, tqv::Pixel* scratch) {
  const __m256i pair = _mm256_set1_epi32(0x00FF00FF);
  const __m256i first = _mm256_set1_epi32(static_cast<int>(row[0]));
  const __m256i final = _mm256_set1_epi32(static_cast<int>(row[last]));
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i place = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + n));
    __m256i before = _mm256_setzero_si256(), beyond = before, k = _mm256_srai_epi32(place, 8);
    if constexpr (kEdges) {
      before = _mm256_cmpeq_epi32(place, _mm256_set1_epi32(kFirstColumn));
      beyond = _mm256_cmpeq_epi32(place, _mm256_set1_epi32(kLastColumn));
      // The two markers read column 0 here and are replaced below.
      k = _mm256_andnot_si256(_mm256_or_si256(before, beyond), k);
    }
    const __m256i w = _mm256_and_si256(place, _mm256_set1_epi32(0xFF));
    // The columns of eight neighbouring places lie within a few of the first (the window's
    // slope stays below 2): two runs of the row serve them, unless a lane is a marker or the
    // runs would pass the row's end.
    const int32_t k0 = _mm256_cvtsi256_si32(k);
    const __m256i within = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
    __m256i a, b;
    if ((!kEdges || _mm256_testz_si256(_mm256_or_si256(before, beyond), _mm256_or_si256(before, beyond))) && k0 >= 0 &&
        k0 + 16 <= last && PairsNear8(within)) {
      LoadPairsNear8(row, k0, within, a, b);
    } else {
      a = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), k, 4);
      b = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row) + 1, k, 4);
    }
    const __m256i wa = _mm256_sub_epi32(_mm256_set1_epi32(256), w);
    const __m256i low =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, pair), wa),
                                                            _mm256_mullo_epi32(_mm256_and_si256(b, pair), w)),
                                           8),
                         pair);
    const __m256i high = _mm256_andnot_si256(
        pair, _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 8), pair), wa),
                               _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(b, 8), pair), w)));
    __m256i p = _mm256_or_si256(low, high);
    if constexpr (kEdges) {
      p = _mm256_blendv_epi8(p, first, before);
      p = _mm256_blendv_epi8(p, final, beyond);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch + n), p);
  }
  return n;
}

// The pixels of a window's places (RipplePlaces of the same window).
VIDEO_EFFECTS_AVX2 inline int32_t RippleBlend(const tqv::Pixel* row, int32_t last, double centre, double h,
                                              const int32_t* places, int32_t count, tqv::Pixel* scratch) {
  if (WindowInside(centre, h, last)) return RippleBlendAvx2<false>(row, last, places, count, scratch);
  return RippleBlendAvx2<true>(row, last, places, count, scratch);
}

}  // namespace video::effects

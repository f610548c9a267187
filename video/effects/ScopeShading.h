// Scope's shading: the share of its colour a pixel keeps, from its squared distances to
// the two circle centres, one, two (SSE2) or four (AVX2) pixels at a time in the same
// double-precision steps, so every lane equals the one-pixel result. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "video/effects/SampleBilinear.h"

namespace video::effects {

// What a pixel keeps of its colour, from its squared distances to the two centres:
// k scales a distance to circle radii, edge is the width of the soft edge.
struct ScopeShading {
  double k, edge;
  float Share(double left, double right, float vertical) const {
    const double dl = std::sqrt(left + vertical) * k;
    const double dr = static_cast<float>(std::sqrt(right + vertical) * k);
    const double dm = std::min(dl, dr);
    const double t = std::clamp((dm - 1.0) * 2.0 / edge, 0.0, 1.0);
    return static_cast<float>(1.0 - t);
  }
  // Share for two pixels at once, in the same double-precision steps.
  __m128 ShareTwo(const double* left, const double* right, float vertical) const {
    const __m128d v = _mm_set1_pd(vertical), scale = _mm_set1_pd(k);
    const __m128d dl = _mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(left), v)), scale);
    const __m128d dr = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(right), v)), scale)));
    const __m128d dm = _mm_min_pd(dr, dl);
    const __m128d ramp = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(dm, _mm_set1_pd(1.0)), _mm_set1_pd(2.0)), _mm_set1_pd(edge));
    const __m128d t = _mm_min_pd(_mm_max_pd(ramp, _mm_setzero_pd()), _mm_set1_pd(1.0));
    return _mm_cvtpd_ps(_mm_sub_pd(_mm_set1_pd(1.0), t));
  }
  // Share for four pixels at once (AVX2), in the same double-precision steps.
  VIDEO_EFFECTS_AVX2 __m128 ShareFour(const double* left, const double* right, float vertical) const {
    const __m256d v = _mm256_set1_pd(vertical), scale = _mm256_set1_pd(k);
    const __m256d dl = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(left), v)), scale);
    const __m256d dr = _mm256_cvtps_pd(
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(right), v)), scale)));
    const __m256d dm = _mm256_min_pd(dr, dl);
    const __m256d ramp =
        _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(dm, _mm256_set1_pd(1.0)), _mm256_set1_pd(2.0)), _mm256_set1_pd(edge));
    const __m256d t = _mm256_min_pd(_mm256_max_pd(ramp, _mm256_setzero_pd()), _mm256_set1_pd(1.0));
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_set1_pd(1.0), t));
  }
};

// One row's shares, four at a time (the arrays hold whole fours: `columns` rounded up).
inline void RowShares(const ScopeShading& shading, const double* lefts, const double* rights, float vertical,
                      float* shares, int32_t columns) {
  for (int32_t i = 0; i < columns; i += 4) {
    const __m128 low = shading.ShareTwo(lefts + i, rights + i, vertical);
    const __m128 high = shading.ShareTwo(lefts + i + 2, rights + i + 2, vertical);
    _mm_storeu_ps(shares + i, _mm_movelh_ps(low, high));
  }
}

// RowShares four at a time (AVX2). A four whose pixels all lie well inside a circle (a
// share of exactly 1) or well beyond both circles' soft edges (exactly 0) skips the square
// roots: judged on the squared distances with a margin of a thousandth of the radius, far
// beyond any rounding of the steps.
VIDEO_EFFECTS_AVX2 inline void RowSharesAvx2(const ScopeShading& shading, const double* lefts, const double* rights,
                                             float vertical, float* shares, int32_t columns) {
  const double k2 = shading.k * shading.k;
  const double beyond = (1.0 + shading.edge * 0.5) * 1.001;
  // The shortcut needs a positive edge and a usable scale; otherwise every four is worked out.
  const bool judge = shading.edge > 0.0 && std::isfinite(shading.edge) && k2 > 0.0 && std::isfinite(k2);
  const __m256d near = _mm256_set1_pd(judge ? 0.999 / k2 : -1.0);
  const __m256d far = _mm256_set1_pd(judge ? beyond * beyond / k2 : INFINITY);
  const __m256d v = _mm256_set1_pd(vertical);
  for (int32_t i = 0; i < columns; i += 4) {
    const __m256d closest = _mm256_min_pd(_mm256_add_pd(_mm256_loadu_pd(lefts + i), v),
                                          _mm256_add_pd(_mm256_loadu_pd(rights + i), v));
    const __m256d inside = _mm256_cmp_pd(closest, near, _CMP_LE_OQ);
    const __m256d outside = _mm256_cmp_pd(closest, far, _CMP_GE_OQ);
    if (_mm256_movemask_pd(_mm256_or_pd(inside, outside)) == 0xF) {
      _mm_storeu_ps(shares + i, _mm256_cvtpd_ps(_mm256_and_pd(inside, _mm256_set1_pd(1.0))));
      continue;
    }
    _mm_storeu_ps(shares + i, shading.ShareFour(lefts + i, rights + i, vertical));
  }
}

}  // namespace video::effects

// Four pixels at a time in SSE2 for the per-pixel effects. Each lane takes the same
// single-precision steps, in the same order, as the effect's one-pixel code, so the
// results are byte for byte those of that code. Nothing here allocates.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "video/families/tqv/PixelOps.h"

namespace video::effects::four {

inline __m128i Load(const tqv::Pixel* pixels) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)); }

inline void Store(tqv::Pixel* pixels, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), value);
}

// The channel at bit `shift` (16 red, 8 green, 0 blue) of each pixel, 0..255.
inline __m128i Channel(__m128i pixels, int shift) {
  return _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xFF));
}

inline __m128 ChannelAsFloat(__m128i pixels, int shift) { return _mm_cvtepi32_ps(Channel(pixels, shift)); }

// Opaque pixels from three channels, each keeping its low 8 bits (as tqv::MakePixel).
inline __m128i MakeOpaque(__m128i red, __m128i green, __m128i blue) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  return _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(red, byteMask), 16), _mm_slli_epi32(_mm_and_si128(green, byteMask), 8)),
      _mm_or_si128(_mm_and_si128(blue, byteMask), _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque))));
}

// Each channel int(wa x a + wb x b), alpha 255.
inline __m128i Mix(__m128i a, __m128i b, __m128 wa, __m128 wb) {
  auto mix = [&](int shift) {
    return _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(wa, ChannelAsFloat(a, shift)), _mm_mul_ps(wb, ChannelAsFloat(b, shift))));
  };
  return MakeOpaque(mix(16), mix(8), mix(0));
}

// Where mask is set, from `yes`, elsewhere from `no`.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

}  // namespace video::effects::four

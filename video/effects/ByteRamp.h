// The colour bytes of a run of 32-bit pixels mapped through (c x byte + k) / 255, rounded
// down, eight pixels at a time; the alpha bytes stay. The division is exact in 16-bit
// lanes: for 0 <= n <= 65279, n / 255 = (n + 1 + (n >> 8)) >> 8.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace video::effects {

// The largest c x 255 + k the lanes hold.
constexpr uint32_t kByteRampLimit = 65279;

constexpr uint8_t ByteRamp(uint32_t value, uint32_t c, uint32_t k) { return static_cast<uint8_t>((c * value + k) / 255); }

inline bool ByteRampHasLanes() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

#define VIDEO_BYTE_RAMP_AVX2 __attribute__((target("avx2")))

// (c x byte + k) / 255 of sixteen bytes in 16-bit lanes.
VIDEO_BYTE_RAMP_AVX2 inline __m256i ByteRampLanes(__m256i bytes, __m256i c, __m256i k, __m256i one) {
  const __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(bytes, c), k);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(n, one), _mm256_srli_epi16(n, 8)), 8);
}

// Maps the first count - count % 8 pixels from `pixels` on (c x 255 + k at most
// kByteRampLimit) and returns how many it mapped: none without AVX2.
VIDEO_BYTE_RAMP_AVX2 inline int64_t ByteRampRun(uint8_t* pixels, int64_t count, uint32_t c, uint32_t k) {
  if (!ByteRampHasLanes()) return 0;
  const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(c));
  const __m256i offset = _mm256_set1_epi16(static_cast<int16_t>(k));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t* p = pixels + i * 4;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i low = ByteRampLanes(_mm256_unpacklo_epi8(x, zero), factor, offset, one);
    const __m256i high = ByteRampLanes(_mm256_unpackhi_epi8(x, zero), factor, offset, one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(_mm256_packus_epi16(low, high), x, alpha));
  }
  return i;
}

}  // namespace video::effects

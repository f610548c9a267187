#include "voice/analysis/SequentialSum.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Values looked at together; every partial sum within a block is bounded by 2^6 times its
// largest value.
constexpr int32_t kBlock = 64;
constexpr int32_t kBlockBits = 6;
// Float exponent fields: 255 marks infinities and NaNs; a field e >= 1 holds values below
// 2^(e - 126) in magnitude that are multiples of 2^(e - 150), a subnormal (field 0) a
// multiple of 2^-149.
constexpr int32_t kSpecialField = 255;
constexpr int32_t kMagnitudeBias = 126;
constexpr int32_t kQuantumBias = 150;
// Doubles hold every multiple of 2^q up to 2^(q + 53) in magnitude exactly.
constexpr int32_t kDoubleDigits = 53;

// Folds the exponent fields of four floats into the running largest field and the running
// smallest field of the non-zero values (at least 1; zeros count as kSpecialField).
void FoldFields(__m128 v, __m128i& largest, __m128i& smallest) {
  const __m128i shifted = _mm_slli_epi32(_mm_castps_si128(v), 1);
  const __m128i field = _mm_srli_epi32(shifted, 24);
  const __m128i zero = _mm_cmpeq_epi32(shifted, _mm_setzero_si128());
  // The fields fit in the low 16 bits of each lane, so the 16-bit max and min serve.
  largest = _mm_max_epi16(largest, field);
  const __m128i atLeastOne = _mm_max_epi16(field, _mm_set1_epi32(1));
  smallest = _mm_min_epi16(smallest, _mm_or_si128(atLeastOne, _mm_and_si128(zero, _mm_set1_epi32(kSpecialField))));
}

int32_t LargestLane(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

int32_t SmallestLane(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Whether adding a block one value after another to sum rounds nowhere: every partial sum
// (the sum plus some of the block's values, or some of them alone) is then a multiple of a
// common quantum small enough in count to be held exactly, and the block's values may be
// added in any order.
bool AddsExactly(double sum, int32_t largestField, int32_t smallestField) {
  if (largestField == kSpecialField) return false;
  if (smallestField == kSpecialField) return true;  // only zeros
  int32_t quantum = smallestField - kQuantumBias;
  int32_t magnitude = kBlockBits + largestField - kMagnitudeBias;
  if (sum != 0.0) {
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7ff);
    if (field == 0x7ff) return false;
    // A sum of floats is a normal double: below 2^(e + 1), and a multiple of the lowest
    // set bit of its significand.
    const int32_t e = field - 1023;
    const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    quantum = std::min(quantum, e - (kDoubleDigits - 1) + std::countr_zero(significand));
    magnitude = std::max(magnitude, e + 1);
  }
  // Partial sums stay below 2^magnitude + 2^magnitude.
  return magnitude + 1 <= quantum + kDoubleDigits;
}
#endif

}  // namespace

double SequentialSum(const float* x, int32_t n) {
  double sum = 0.0;
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + kBlock <= n; i += kBlock) {
    __m128i largest = _mm_setzero_si128();
    __m128i smallest = _mm_set1_epi32(kSpecialField);
    __m128d a = _mm_setzero_pd();
    __m128d b = _mm_setzero_pd();
    __m128d c = _mm_setzero_pd();
    __m128d d = _mm_setzero_pd();
    for (int32_t j = i; j < i + kBlock; j += 8) {
      const __m128 u = _mm_loadu_ps(x + j);
      const __m128 v = _mm_loadu_ps(x + j + 4);
      FoldFields(u, largest, smallest);
      FoldFields(v, largest, smallest);
      a = _mm_add_pd(a, _mm_cvtps_pd(u));
      b = _mm_add_pd(b, _mm_cvtps_pd(_mm_movehl_ps(u, u)));
      c = _mm_add_pd(c, _mm_cvtps_pd(v));
      d = _mm_add_pd(d, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
    if (AddsExactly(sum, LargestLane(largest), SmallestLane(smallest))) {
      const __m128d pairs = _mm_add_pd(_mm_add_pd(a, b), _mm_add_pd(c, d));
      sum += _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
    } else {
      for (int32_t j = i; j < i + kBlock; ++j) sum += x[j];
    }
  }
#endif
  for (; i < n; ++i) sum += x[i];
  return sum;
}

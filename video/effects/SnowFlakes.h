// Snow's flakes before they are drawn: each flake's fall and depth from its
// number, as the generator seeded with the number's powers gives them, and the
// row its sprite centres on at a time. One flake at a time, and eight at a time
// (AVX2) in the same integer and single-precision steps, so every lane equals
// the one-flake result. Allocates nothing.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "platform/crt/Random.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"

namespace video::effects::snow {

constexpr int32_t kSpace = 10000;  // flake coordinates run 0..9999
constexpr int32_t kNearDepth = 2500;
constexpr int32_t kDepthSpan = 7500;
constexpr float kFall = 3000.0f;

// Draw k (1, 2, ...) of a generator seeded with `seed`, as srand(seed) and k
// rand calls would give it; each draw straight from the seed, so a flake's
// draws do not wait on one another.
constexpr int kFlakeDraws = 11;  // three from the last seed, then eight for the sway
constexpr auto kDrawJumps = [] {
  std::array<crt::RandJump, kFlakeDraws + 1> jumps{};
  for (int k = 0; k <= kFlakeDraws; ++k) jumps[k] = crt::RandJump::Steps(static_cast<uint32_t>(k));
  return jumps;
}();
inline int DrawFrom(uint32_t seed, int k) { return crt::RandValue(kDrawJumps[k].Apply(seed)); }
inline int SumOfThree(uint32_t seed) { return DrawFrom(seed, 1) + DrawFrom(seed, 2) + DrawFrom(seed, 3); }

// Flake j's fall from the seed j^2, its last seed j^4 and its depth from that
// seed, all wrapping in 32 bits.
inline int32_t FallBase(uint32_t j) { return SumOfThree(j * j) % kSpace; }
inline uint32_t LastSeed(uint32_t j) { return j * j * j * j; }
inline int32_t Depth(uint32_t lastSeed) { return kNearDepth + SumOfThree(lastSeed) % kDepthSpan; }

// Flake j's place across from the seed j^3, and the sway's terms: term k (6, 8, 10 for
// the phase, rate and reach) from draws k and k + 1 of the last seed.
inline int32_t AcrossBase(uint32_t j) { return SumOfThree(j * j * j) % kSpace; }
inline float SwayTerm(uint32_t lastSeed, int k) {
  return static_cast<float>((DrawFrom(lastSeed, k) + DrawFrom(lastSeed, k + 1)) % kSpace) * 0.0001f;
}
constexpr int kPhaseDraw = 6, kRateDraw = 8, kReachDraw = 10;

// The flake's height in the picture at time tau.
inline float FallHeight(int32_t baseY, int32_t depth, float tau, int32_t height) {
  // The fall wraps with a truncating remainder: a flake above the top stays
  // above it.
  const int32_t y = TruncateToInt(baseY + tau * kFall) % kSpace;
  return static_cast<float>(y) / static_cast<float>(depth) * static_cast<float>(height);
}

// The picture row a flake's sprite centres on, from its height (quarter rows,
// rounded down).
inline int32_t SpriteRow(float y) { return TruncateToInt(y * 4.0f) >> 2; }

// Eight flakes' falls, depths and sprite rows at up to two times.
struct FlakeEight {
  alignas(32) int32_t baseY[8];
  alignas(32) int32_t depth[8];
  alignas(32) int32_t rows[2][8];
};

// n % d, truncating, for |n| < 2^31 whose value a float holds exactly and 0 < d
// <= 10000: the quotient by the float product lies within one of the truncated
// one, and the remainder is then brought into d's range on n's side of zero. (n
// - q x d wraps only when the exact result fits, so it is exact.)
VIDEO_EFFECTS_AVX2 inline __m256i TruncatingRemainder(__m256i n, int32_t d) {
  const __m256i divisor = _mm256_set1_epi32(d);
  const __m256 reciprocal = _mm256_set1_ps(1.0f / static_cast<float>(d));
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), reciprocal));
  __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, divisor));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i negative = _mm256_cmpgt_epi32(zero, n);
  // n >= 0: r in [-d, 2d) to [0, d); n < 0: r in (-2d, d) to (-d, 0].
  const __m256i below = _mm256_andnot_si256(negative, _mm256_cmpgt_epi32(zero, r));
  const __m256i above =
      _mm256_andnot_si256(negative, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(divisor, _mm256_set1_epi32(1))));
  const __m256i pastZero = _mm256_and_si256(negative, _mm256_cmpgt_epi32(r, zero));
  const __m256i pastDivisor = _mm256_and_si256(
      negative, _mm256_cmpgt_epi32(_mm256_sub_epi32(zero, divisor), _mm256_sub_epi32(r, _mm256_set1_epi32(1))));
  r = _mm256_add_epi32(r, _mm256_and_si256(_mm256_or_si256(below, pastDivisor), divisor));
  return _mm256_sub_epi32(r, _mm256_and_si256(_mm256_or_si256(above, pastZero), divisor));
}

// TruncatingRemainder of eight values in memory.
VIDEO_EFFECTS_AVX2 inline void TruncatingRemainderEight(const int32_t* n, int32_t d, int32_t* r) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(r),
                      TruncatingRemainder(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n)), d));
}

// Draw k of eight generators seeded with `seed`.
VIDEO_EFFECTS_AVX2 inline __m256i DrawFromAvx2(__m256i seed, int k) {
  const __m256i state =
      _mm256_add_epi32(_mm256_mullo_epi32(seed, _mm256_set1_epi32(static_cast<int32_t>(kDrawJumps[k].multiply))),
                       _mm256_set1_epi32(static_cast<int32_t>(kDrawJumps[k].add)));
  return _mm256_and_si256(_mm256_srli_epi32(state, 16), _mm256_set1_epi32(crt::kRandMax));
}

// SumOfThree of eight seeds.
VIDEO_EFFECTS_AVX2 inline __m256i SumOfThreeAvx2(__m256i seed) {
  return _mm256_add_epi32(_mm256_add_epi32(DrawFromAvx2(seed, 1), DrawFromAvx2(seed, 2)), DrawFromAvx2(seed, 3));
}

// FallBase, Depth and SpriteRow(FallHeight) of flakes j..j+7 at the times
// taus[0..times) (times 1 or 2). Returns false, the results unset, when a fall
// or a quarter row leaves the range where truncation needs no limit; those
// flakes take the one-flake steps.
VIDEO_EFFECTS_AVX2 inline bool FlakeEightAvx2(uint32_t j, const float* taus, int times, int32_t height,
                                              FlakeEight& out) {
  const __m256i number =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(j)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i square = _mm256_mullo_epi32(number, number);
  const __m256i baseY = TruncatingRemainder(SumOfThreeAvx2(square), kSpace);
  const __m256i depth =
      _mm256_add_epi32(_mm256_set1_epi32(kNearDepth),
                       TruncatingRemainder(SumOfThreeAvx2(_mm256_mullo_epi32(square, square)), kDepthSpan));
  const __m256 low = _mm256_set1_ps(-2147483648.0f), high = _mm256_set1_ps(2147483648.0f);
  auto fits = [&](__m256 v) VIDEO_EFFECTS_AVX2 {
    return _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(v, low, _CMP_GT_OQ), _mm256_cmp_ps(v, high, _CMP_LT_OQ))) ==
           0xFF;
  };
  const __m256 baseFloat = _mm256_cvtepi32_ps(baseY), depthFloat = _mm256_cvtepi32_ps(depth);
  const __m256 rows = _mm256_set1_ps(static_cast<float>(height));
  __m256i row[2];
  for (int t = 0; t < times; ++t) {
    const __m256 fall = _mm256_add_ps(baseFloat, _mm256_set1_ps(taus[t] * kFall));
    if (!fits(fall)) return false;
    const __m256i y = TruncatingRemainder(_mm256_cvttps_epi32(fall), kSpace);
    const __m256 quarters =
        _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_cvtepi32_ps(y), depthFloat), rows), _mm256_set1_ps(4.0f));
    if (!fits(quarters)) return false;
    row[t] = _mm256_srai_epi32(_mm256_cvttps_epi32(quarters), 2);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.baseY), baseY);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.depth), depth);
  for (int t = 0; t < times; ++t) _mm256_store_si256(reinterpret_cast<__m256i*>(out.rows[t]), row[t]);
  return true;
}

// Eight flakes' places across and sway terms.
struct SwayEight {
  alignas(32) int32_t baseX[8];
  alignas(32) float phase[8];
  alignas(32) float rate[8];
  alignas(32) float reach[8];
};

// AcrossBase and the three SwayTerm of the flakes numbered numbers[0..8) with last seeds
// lastSeeds[0..8).
VIDEO_EFFECTS_AVX2 inline void SwayEightAvx2(const uint32_t* numbers, const uint32_t* lastSeeds, SwayEight& out) {
  const __m256i number = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(numbers));
  const __m256i seed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lastSeeds));
  const __m256i cube = _mm256_mullo_epi32(_mm256_mullo_epi32(number, number), number);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.baseX), TruncatingRemainder(SumOfThreeAvx2(cube), kSpace));
  auto term = [&](int k) VIDEO_EFFECTS_AVX2 {
    const __m256i sum = _mm256_add_epi32(DrawFromAvx2(seed, k), DrawFromAvx2(seed, k + 1));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(TruncatingRemainder(sum, kSpace)), _mm256_set1_ps(0.0001f));
  };
  _mm256_store_ps(out.phase, term(kPhaseDraw));
  _mm256_store_ps(out.rate, term(kRateDraw));
  _mm256_store_ps(out.reach, term(kReachDraw));
}

}  // namespace video::effects::snow

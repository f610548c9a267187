// The sampler's run blend against the four-pixel blend it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>

#include "video/effects/SampleBilinear.h"

namespace video::effects {
namespace {

VIDEO_EFFECTS_AVX2 void BlendRun(const tqv::Pixel* top, const tqv::Pixel* below, uint32_t r, uint32_t u,
                                 tqv::Pixel* out) {
  __m256i low, high;
  BlendRun8(top, below, MakeRunWeights(r, u), low, high);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
}

TEST(SampleBilinearTest, RunBlendEqualsTheFourPixelBlendForEveryWeightPair) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(7);
  tqv::Pixel top[9], below[9], out[8];
  for (uint32_t r = 0; r < 256; ++r) {
    for (uint32_t u = 0; u < 256; ++u) {
      // Extremes first (all 0, all 255, 0 beside 255), then random bytes.
      for (int k = 0; k < 9; ++k) {
        const tqv::Pixel pick = random();
        top[k] = k < 2 ? 0xFFFFFFFFu * k : (k < 4 ? 0xFF00FF00u ^ (0xFFFFFFFFu * (k & 1)) : pick);
        below[k] = k < 2 ? 0xFFFFFFFFu * (1 - k) : (k < 4 ? 0x00FF00FFu : random());
      }
      BlendRun(top, below, r, u, out);
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(out[k], BlendFour(top[k], top[k + 1], below[k], below[k + 1], r, u)) << r << " " << u << " " << k;
    }
  }
}

VIDEO_EFFECTS_AVX2 void NearPairs(const tqv::Pixel* row, int32_t k0, const int32_t* within, tqv::Pixel* left,
                                  tqv::Pixel* right) {
  __m256i a, b;
  LoadPairsNear8(row, k0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(within)), a, b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(left), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(right), b);
}

VIDEO_EFFECTS_AVX2 bool Near(const int32_t* within) {
  return PairsNear8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(within)));
}

TEST(SampleBilinearTest, NearPairsReadTheColumnsAGatherWould) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(11);
  tqv::Pixel row[40];
  for (tqv::Pixel& p : row) p = random();
  const int32_t k0 = 5;
  // Every lane at every offset 0..15, then random lanes, ordered or not.
  for (int round = 0; round < 16 + 2000; ++round) {
    int32_t within[8];
    for (int lane = 0; lane < 8; ++lane)
      within[lane] = round < 16 ? (round + lane) % 16 : static_cast<int32_t>(random() % 16);
    tqv::Pixel left[8], right[8];
    NearPairs(row, k0, within, left, right);
    for (int lane = 0; lane < 8; ++lane) {
      ASSERT_EQ(left[lane], row[k0 + within[lane]]) << round << " " << lane;
      ASSERT_EQ(right[lane], row[k0 + within[lane] + 1]) << round << " " << lane;
    }
  }
}

TEST(SampleBilinearTest, NearPairsAcceptOnlyOffsetsZeroToFifteen) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const struct {
    int32_t changed;  // lane 3's offset; the other lanes are 0..7
    bool near;
  } cases[] = {{0, true}, {15, true}, {16, false}, {-1, false}, {INT32_MIN, false}, {INT32_MAX, false}};
  for (const auto& c : cases) {
    const int32_t within[8] = {0, 1, 2, c.changed, 4, 5, 6, 7};
    EXPECT_EQ(Near(within), c.near) << c.changed;
  }
}

VIDEO_EFFECTS_AVX2 void ClampedRun(const tqv::Pixel* row, int32_t c, int32_t last, tqv::Pixel* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), LoadClampedRun8(row, c, last));
}

TEST(SampleBilinearTest, ClampedRunsRepeatTheEdgePixels) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(13);
  tqv::Pixel row[40];
  for (tqv::Pixel& p : row) p = random();
  // Rows shorter than a run, exactly one run and longer; runs from far left to far right.
  for (const int32_t last : {0, 3, 6, 7, 8, 20, 39}) {
    for (int32_t c = -30; c <= last + 30; ++c) {
      tqv::Pixel out[8];
      ClampedRun(row, c, last, out);
      for (int32_t lane = 0; lane < 8; ++lane)
        ASSERT_EQ(out[lane], row[std::clamp(c + lane, 0, last)]) << last << " " << c << " " << lane;
    }
  }
}

}  // namespace
}  // namespace video::effects

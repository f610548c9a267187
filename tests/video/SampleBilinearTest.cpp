// The sampler's run blend against the four-pixel blend it stands for.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace video::effects

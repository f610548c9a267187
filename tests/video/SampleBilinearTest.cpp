// The sampler's run blend against the four-pixel blend it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "video/effects/SampleBilinear.h"

namespace video::effects {
namespace {

// The 256-bit work sits in a helper that carries the AVX2 mark, which the test body lacks. It
// takes one weight pair for the whole run, and nine readable pixels in each row, since output k
// blends columns k and k + 1.
VIDEO_EFFECTS_AVX2 void BlendRun(const tqv::Pixel* top, const tqv::Pixel* below, uint32_t r, uint32_t u,
                                 tqv::Pixel* out) {
  __m256i low, high;
  BlendRun8(top, below, MakeRunWeights(r, u), low, high);
  // The pack works on each 128-bit half separately. For the output to be in order, low must hold
  // pixels 0, 1, 4, 5 and high pixels 2, 3, 6, 7.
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
        // Top starts 0, 0xFFFFFFFF and below starts 0xFFFFFFFF, 0, so output 0 blends a chequered
        // square, where a mix-up of rows or columns shows at once.
        top[k] = k < 2 ? 0xFFFFFFFFu * k : (k < 4 ? 0xFF00FF00u ^ (0xFFFFFFFFu * (k & 1)) : pick);
        below[k] = k < 2 ? 0xFFFFFFFFu * (1 - k) : (k < 4 ? 0x00FF00FFu : random());
      }
      BlendRun(top, below, r, u, out);
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(out[k], BlendFour(top[k], top[k + 1], below[k], below[k + 1], r, u)) << r << " " << u << " " << k;
    }
  }
}

// Unlike BlendRun, each lane brings its own four pixels and its own weights: r is the vertical
// weight, u the horizontal one.
VIDEO_EFFECTS_AVX2 void BlendLanes(const tqv::Pixel* p00, const tqv::Pixel* p01, const tqv::Pixel* p10,
                                   const tqv::Pixel* p11, const uint32_t* r, const uint32_t* u, tqv::Pixel* out) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p00));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p01));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p10));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p11));
  const __m256i vertical = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
  const __m256i horizontal = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), BlendFour8(a, b, c, d, vertical, horizontal));
}

TEST(SampleBilinearTest, EightLaneBlendEqualsTheFourPixelBlendForEveryWeightPair) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(5);
  tqv::Pixel p[4][8], out[8];
  uint32_t r[8], u[8];
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      // Every lane its own weights: the pair, its mirrors and random ones; lanes 0 and 1
      // take the extreme pixels (all 0 beside all 255), the others random bytes.
      const uint32_t rs[8] = {a, b, 255 - a, a, b, 255 - b, static_cast<uint32_t>(random() & 0xFF), a ^ b};
      // With a = 10 and b = 200, lane 0 gets (10, 200), lane 1 (200, 10), lane 2 (245, 200), lane
      // 5 (55, 10) and lane 7 (194, 10). Differing neighbours expose a weight that slips into
      // another lane, and every value stays within 0 to 255.
      const uint32_t us[8] = {b, a, b, 255 - b, 255 - a, a, static_cast<uint32_t>(random() & 0xFF), a};
      for (int lane = 0; lane < 8; ++lane) {
        r[lane] = rs[lane];
        u[lane] = us[lane];
        for (int k = 0; k < 4; ++k)
          p[k][lane] = lane < 2 ? 0xFFFFFFFFu * ((k + lane) & 1) : static_cast<tqv::Pixel>(random());
      }
      BlendLanes(p[0], p[1], p[2], p[3], r, u, out);
      // The one-pixel blend is the yardstick for each lane, with lane k of the four pixel arrays
      // as its square.
      for (int lane = 0; lane < 8; ++lane)
        ASSERT_EQ(out[lane], BlendFour(p[0][lane], p[1][lane], p[2][lane], p[3][lane], r[lane], u[lane]))
            << a << " " << b << " " << lane;
    }
  }
}

VIDEO_EFFECTS_AVX2 void SampleLanes(const tqv::ImageBuffer& image, const float* x, const float* y, int parity,
                                    tqv::Pixel* out) {
  const __m256i p = SampleBilinear8(image, _mm256_loadu_ps(x), _mm256_loadu_ps(y), parity);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), p);
}

TEST(SampleBilinearTest, EightSamplesEqualTheSamplerForEveryKindOfRun) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(17);
  std::vector<tqv::Pixel> pixels(48 * 30);
  for (tqv::Pixel& p : pixels) p = random();
  tqv::ImageBuffer image;
  // The last argument is the row length in bytes: 48 pixels of 4 bytes make 192.
  image.SetView(pixels.data(), 48, 30, 48 * 4);
  // Lane k at (x0 + k dx + jitter, y0 + k dy): a plain shift, stretched and squeezed runs
  // along one row, runs crossing rows, scattered points, and runs over every edge.
  const struct {
    float x0, dx, y0, dy, jitter;
  } runs[] = {{3.0f, 1.0f, 5.0f, 0.0f, 0.0f},   {3.3f, 1.0f, 5.7f, 0.0f, 0.0f},  {2.1f, 1.11f, 9.2f, 0.0f, 0.0f},
              {30.2f, 0.4f, 4.4f, 0.01f, 0.0f}, {20.5f, 1.9f, 12.0f, 0.0f, 0.0f}, {10.0f, 0.3f, 3.0f, 0.45f, 0.0f},
              {12.0f, -0.8f, 8.5f, 0.2f, 0.0f}, {5.0f, 2.5f, 6.0f, 0.0f, 0.0f},   {20.0f, 0.7f, 14.0f, 0.3f, 3.0f},
              {-4.0f, 1.0f, 5.0f, 0.0f, 0.0f},  {40.5f, 1.0f, 5.0f, 0.0f, 0.0f},  {28.0f, 1.5f, 5.0f, 0.0f, 0.0f},
              {3.0f, 1.0f, -1.5f, 0.0f, 0.0f},  {3.0f, 1.0f, 27.2f, 0.0f, 0.0f},  {31.0f, 1.1f, 20.0f, 0.0f, 0.0f}};
  for (const auto& run : runs) {
    // Each shift moves the start by 1/16 column and 1/32 row, so 64 shifts cover almost four
    // columns and two rows. The run that starts at row 27.2 gets to about 29.17 and so passes the
    // last row, 29.
    for (int shift = 0; shift < 64; ++shift) {
      float x[8], y[8];
      for (int k = 0; k < 8; ++k) {
        // Drawn for each lane separately, from 0 up to 2.997 columns in the one run with a jitter
        // of 3, so its lanes need not be in rising order. In the other runs it is 0.
        const float jitter = run.jitter * static_cast<float>(random() % 1000) / 1000.0f;
        x[k] = run.x0 + shift * 0.0625f + k * run.dx + jitter;
        y[k] = run.y0 + shift * 0.03125f + k * run.dy;
      }
      // Both parities are tried on the same points, since the sampler takes parity as an input of
      // its own.
      for (int parity = 0; parity < 2; ++parity) {
        tqv::Pixel out[8];
        SampleLanes(image, x, y, parity, out);
        for (int k = 0; k < 8; ++k)
          ASSERT_EQ(out[k], SampleBilinear(image, x[k], y[k], parity)) << run.x0 << " " << shift << " " << k;
      }
    }
  }
}

// Offsets in within count from column k0. The left output takes that column, the right output the
// one after it.
VIDEO_EFFECTS_AVX2 void NearPairs(const tqv::Pixel* row, int32_t k0, const int32_t* within, tqv::Pixel* left,
                                  tqv::Pixel* right) {
  __m256i a, b;
  LoadPairsNear8(row, k0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(within)), a, b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(left), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(right), b);
}

// Tells whether all eight offsets suit LoadPairsNear8, which is tested here with offsets from 0 to
// 15 only.
VIDEO_EFFECTS_AVX2 bool Near(const int32_t* within) {
  return PairsNear8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(within)));
}

TEST(SampleBilinearTest, NearPairsReadTheColumnsAGatherWould) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(11);
  // The furthest pixel asked for is 5 + 15 + 1 = 21, well inside the 40.
  tqv::Pixel row[40];
  for (tqv::Pixel& p : row) p = random();
  const int32_t k0 = 5;
  // Every lane at every offset 0..15, then random lanes, ordered or not.
  for (int round = 0; round < 16 + 2000; ++round) {
    // In the first 16 rounds the offsets rise by one and wrap: round 14 gives 14, 15, 0, 1 and so
    // on, so each lane meets each offset once.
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
  // A single lane out of range must be enough to refuse the run. The negative cases matter because
  // a signed test for "below 16" alone would let -1 and INT32_MIN through.
  for (const auto& c : cases) {
    const int32_t within[8] = {0, 1, 2, c.changed, 4, 5, 6, 7};
    EXPECT_EQ(Near(within), c.near) << c.changed;
  }
}

// c may lie before the row or beyond its end; last is the index of the final pixel, not the
// length.
VIDEO_EFFECTS_AVX2 void ClampedRun(const tqv::Pixel* row, int32_t c, int32_t last, tqv::Pixel* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), LoadClampedRun8(row, c, last));
}

TEST(SampleBilinearTest, ClampedRunsRepeatTheEdgePixels) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(13);
  // Pixels after last are random as well, so a run that took one of them instead of repeating the
  // edge would very likely differ.
  tqv::Pixel row[40];
  for (tqv::Pixel& p : row) p = random();
  // Rows shorter than a run, exactly one run and longer; runs from far left to far right.
  for (const int32_t last : {0, 3, 6, 7, 8, 20, 39}) {
    // At both ends of the loop all eight lanes lie outside and repeat one edge pixel. In between,
    // last = 3 with c = -2 reads columns 0, 0, 0, 1, 2, 3, 3, 3, which clamps on both sides in one
    // run.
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

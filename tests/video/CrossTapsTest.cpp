// Crosseyed's 16-bit tap rows against the plain single-precision rows they stand for.
#include "video/effects/CrossTaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace video::effects {
namespace {

// The taps of Crosseyed for `a` taps' worth (1..9) at the given column offsets: outer pairs
// of weight 1/a, the inner pair f/a, the centre 1/a.
struct Taps {
  int count = 0;
  int32_t offset[kMaxCrossTaps] = {};
  float weight[kMaxCrossTaps] = {};
  TapSet Set() const { return {count, offset, weight}; }
};

Taps CrossTaps(float a, int32_t spacing) {
  const float m = (a - 1.0f) * 0.5f;
  const float f = m - std::trunc(m);
  const int outerPairs = a < 3.0f ? 0 : a < 5.0f ? 1 : a < 7.0f ? 2 : 3;
  Taps taps;
  auto add = [&](int32_t o, float w) {
    if (w == 0.0f) return;
    taps.offset[taps.count] = o;
    taps.weight[taps.count++] = w;
  };
  for (int k = outerPairs; k >= 1; --k) add(-spacing * (2 * k + 1), 1.0f / a);
  add(-spacing, f / a);
  add(0, 1.0f / a);
  add(spacing, f / a);
  for (int k = 1; k <= outerPairs; ++k) add(spacing * (2 * k + 1), 1.0f / a);
  return taps;
}

VIDEO_EFFECTS_AVX2 void WholeRow(const tqv::Pixel* in, int32_t last, const TapSet& set, const WholeTaps& whole,
                                 tqv::Pixel* out, int32_t width, float* sums) {
  CrossRowWholeAvx2(in, last, set, whole, out, width, sums);
}

TEST(CrossTapsTest, WholeWeightRowsEqualThePlainRows) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(3);
  // Rows with a tail of fewer than eight columns, offsets inside, beyond either end and
  // beyond the whole row; pixels from all 0 and all 255 to random bytes.
  for (const float a : {1.0f, 2.0f, 4.0f, 8.0f}) {
    for (const int32_t spacing : {0, 1, 3, 9, 50}) {
      for (const int32_t width : {5, 8, 37, 64}) {
        const Taps taps = CrossTaps(a, spacing);
        const WholeTaps whole = FindWholeTaps(taps.Set());
        ASSERT_TRUE(whole.exact) << a;
        for (int fill = 0; fill < 3; ++fill) {
          std::vector<tqv::Pixel> in(width), plain(width), fast(width);
          for (tqv::Pixel& p : in) p = fill == 0 ? 0xFFFFFFFFu : fill == 1 ? 0u : static_cast<tqv::Pixel>(random());
          std::vector<float> sums(size_t(width) * 4);
          CrossRow(in.data(), width - 1, taps.Set(), plain.data(), 0, width, sums.data());
          WholeRow(in.data(), width - 1, taps.Set(), whole, fast.data(), width, sums.data());
          ASSERT_EQ(fast, plain) << a << " " << spacing << " " << width << " " << fill;
        }
      }
    }
  }
}

TEST(CrossTapsTest, OnlyBinaryFractionsSummingToOneAtMostAreWhole) {
  const struct {
    std::vector<float> weights;
    bool whole;
    int shift;
  } cases[] = {
      {{1.0f}, true, 0},
      {{0.125f, 0.0625f, 0.125f, 0.0625f, 0.125f}, true, 4},
      {{1.0f / 256, 255.0f / 256}, true, 8},
      {{1.0f / 512, 0.5f}, false, 0},       // finer than 1/256
      {{1.0f / 3, 1.0f / 3, 1.0f / 3}, false, 0},
      {{0.75f, 0.5f}, false, 0},            // more than 1 in all
      {{1.0f / 3.4f, 0.2f / 3.4f}, false, 0},
  };
  for (const auto& c : cases) {
    int32_t offsets[kMaxCrossTaps] = {};
    const TapSet set{static_cast<int>(c.weights.size()), offsets, c.weights.data()};
    const WholeTaps whole = FindWholeTaps(set);
    EXPECT_EQ(whole.exact, c.whole) << c.weights[0];
    if (c.whole) {
      EXPECT_EQ(whole.shift, c.shift) << c.weights[0];
    }
  }
}

}  // namespace
}  // namespace video::effects

// Zoom's eight-pixel row steps against the plain per-pixel blends they stand for.
#include "video/effects/ZoomColumns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace video::effects {
namespace {

VIDEO_EFFECTS_AVX2 int32_t Columns(const tqv::Pixel* blended, uint64_t x0, uint64_t dx, tqv::Pixel* out,
                                   int32_t n) {
  return ZoomColumnsAvx2(blended, x0, dx, out, n);
}

VIDEO_EFFECTS_AVX2 int64_t Vertical(const tqv::Pixel* a, const tqv::Pixel* b, uint32_t wa, uint32_t wb,
                                    tqv::Pixel* out, int64_t n) {
  return BlendVerticalAvx2(a, b, wa, wb, out, n);
}

TEST(ZoomColumnsTest, SteppedColumnsEqualThePlainBlendForEveryStepKind) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(23);
  constexpr uint64_t kOne = uint64_t{1} << kFixedFractionBits;
  std::vector<tqv::Pixel> blended(300);
  for (tqv::Pixel& p : blended) p = random();
  blended[1] = 0xFFFFFFFFu;
  blended[2] = 0;
  // Steps of a whole column (factor 1), of magnifications up to 10 and beyond, one unit,
  // just under and over a column (over: columns are gathered), from several starts.
  const uint64_t steps[] = {kOne, kOne * 10 / 55, kOne / 10, 1, kOne - 1, kOne + 12345, 3 * kOne};
  const uint64_t starts[] = {0, 12345, 3 * kOne + 7, kOne - 1};
  for (const uint64_t dx : steps) {
    for (const uint64_t x0 : starts) {
      // As many columns as the row can serve: the last one reads two blended columns.
      int32_t n = 0;
      while (n < 250 && ((x0 + n * dx) >> kFixedFractionBits) + 1 < blended.size()) ++n;
      std::vector<tqv::Pixel> out(n);
      const int32_t done = Columns(blended.data(), x0, dx, out.data(), n);
      ASSERT_EQ(done, n & ~7) << dx << " " << x0;
      for (int32_t j = 0; j < done; ++j) {
        const uint64_t x = x0 + j * dx;
        const uint64_t k = x >> kFixedFractionBits;
        ASSERT_EQ(out[j], BlendHorizontal(blended[k], blended[k + 1], static_cast<uint32_t>(x >> kWeightShift) & 0xFF))
            << dx << " " << x0 << " " << j;
      }
    }
  }
}

TEST(ZoomColumnsTest, VerticalBlendEqualsThePlainBlendForEveryWeightPair) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(29);
  std::vector<tqv::Pixel> a(21), b(21), out(21);
  for (uint32_t wa = 0; wa < 256; ++wa) {
    for (uint32_t wb = 0; wa + wb < 256; wb += 3) {
      for (size_t k = 0; k < a.size(); ++k) {
        a[k] = k == 0 ? 0xFFFFFFFFu : static_cast<tqv::Pixel>(random());
        b[k] = k == 0 ? 0xFFFFFFFFu : static_cast<tqv::Pixel>(random());
      }
      const int64_t done = Vertical(a.data(), b.data(), wa, wb, out.data(), static_cast<int64_t>(a.size()));
      ASSERT_EQ(done, 16);
      for (int64_t k = 0; k < done; ++k) ASSERT_EQ(out[k], BlendVertical(a[k], b[k], wa, wb)) << wa << " " << wb;
    }
  }
}

}  // namespace
}  // namespace video::effects

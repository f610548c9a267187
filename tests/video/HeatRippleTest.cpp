// Heat's eight-column window steps against the plain per-column remap they stand for.
#include "video/effects/HeatRipple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace video::effects {
namespace {

VIDEO_EFFECTS_AVX2 int32_t Window(const tqv::Pixel* row, int32_t last, double centre, double h,
                                  const HeatTables& tables, int32_t lo, int32_t count, int32_t* places,
                                  tqv::Pixel* out) {
  const int32_t placed = RipplePlaces(last, centre, h, tables, lo, lo + count - 1, places) - lo;
  if (placed != count) return -1;
  return RippleBlend(row, last, centre, h, places, count, out);
}

TEST(HeatRippleTest, WindowsOfEightEqualThePlainRemapInsideAndAtBothEnds) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // The tables as a frame builds them: a quarter wave from -1 to +1 over 201 steps.
  HeatTables tables{};
  for (int k = 0; k < kShapeSteps; ++k) tables.shape[k] = std::sin((k * 0.01 - 1.0) * 1.570795);
  std::mt19937 random(31);
  std::vector<tqv::Pixel> row(120);
  for (tqv::Pixel& p : row) p = random();
  row[0] = 0xFFFFFFFFu;
  row[1] = 0;
  // Centres swept over the whole row and past both ends at fractional steps; half-widths
  // from the first growing rows to wider than the row's share.
  for (const int32_t last : {40, 119}) {
    for (const double h : {0.2, 1.0, 3.4, 18.0, 48.0}) {
      for (double centre = -6.0; centre < last + 6.0; centre += 0.37) {
        const int32_t lo = std::max(static_cast<int32_t>(std::ceil(centre - h)), 0);
        const int32_t hi = std::min(static_cast<int32_t>(std::floor(centre + h)), last);
        if (hi < lo) continue;
        const int32_t count = (hi - lo + 8) & ~7;
        std::vector<int32_t> places(count);
        std::vector<tqv::Pixel> out(count);
        ASSERT_EQ(Window(row.data(), last, centre, h, tables, lo, count, places.data(), out.data()), count)
            << centre << " " << h;
        for (int32_t x = lo; x <= hi; ++x)
          ASSERT_EQ(out[x - lo], RipplePixel(row.data(), last, centre, h, tables, x))
              << last << " " << h << " " << centre << " " << x;
      }
    }
  }
}

}  // namespace
}  // namespace video::effects

// SpectralBandTable: band edges from the construction rule, the band residual of flat,
// peaked and short spectra, and the rebuild on a new size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/analysis/SpectralBandTable.h"

namespace {

TEST(SpectralBandTable, BandEdgesFollowTheConstructionRule) {
  struct Row {
    int band;
    float low, centre, high;
  };
  // Worked from high = max(low 2^(2/3), low + 100), centre = sqrt(low high), next low =
  // centre, with the four lowest bands widened.
  const Row rows[] = {{0, 25.0f, 55.9f, 125.0f},     {1, 65.0f, 106.7f, 175.0f},  {2, 110.0f, 158.1f, 227.1f},
                      {3, 145.0f, 197.8f, 269.9f},   {4, 214.2f, 269.8f, 340.0f}, {5, 269.8f, 340.0f, 428.3f},
                      {18, 5439.3f, 6853.1f, 8634.4f}};
  const SpectralBandTable table;
  EXPECT_EQ(table.bandCount, 19);
  EXPECT_EQ(table.binCount, 0);
  EXPECT_TRUE(table.residual.empty());
  for (const Row& r : rows) {
    const SpectralBand& b = table.bands[static_cast<size_t>(r.band)];
    EXPECT_NEAR(b.lowHz, r.low, 0.05f) << r.band;
    EXPECT_NEAR(b.centreHz, r.centre, 0.05f) << r.band;
    EXPECT_NEAR(b.highHz, r.high, 0.05f) << r.band;
  }
}

TEST(SpectralBandTable, AFlatSpectrumHasNoResidual) {
  SpectralBandTable table;
  for (bool fromDb : {false, true}) {
    const std::vector<float> flat(1025, fromDb ? -30.0f : 250.0f);
    table.BuildResidual(flat.data(), 1025, fromDb, false);
    ASSERT_EQ(table.residual.size(), 1025u);
    for (float r : table.residual) EXPECT_NEAR(r, 0.0f, 1e-4f);
  }
}

TEST(SpectralBandTable, APeakStandsOutByItsLogarithm) {
  SpectralBandTable table;
  std::vector<float> s(2049, 1.0f);
  s[300] = 1000.0f;  // about 3.2 kHz
  table.BuildResidual(s.data(), 2049, false, false);
  // ln 1000 less the band mean's rise from that one bin.
  EXPECT_GT(table.residual[300], 6.0f);
  EXPECT_LE(table.residual[300], std::log(1000.0f) + 1e-4f);
  EXPECT_NEAR(table.residual[100], 0.0f, 1e-4f);
}

TEST(SpectralBandTable, ANewSizeRecomputesTheBinsAndTheSameSizeDoesNot) {
  SpectralBandTable table;
  std::vector<float> s(4097, 3.0f);
  table.BuildResidual(s.data(), 1025, false, false);
  EXPECT_EQ(table.binCount, 1025);
  const int32_t high1025 = table.bands[18].highBin;
  EXPECT_EQ(high1025, static_cast<int32_t>(8634.4 * 1024 / 22050.0 + 0.5));
  table.bands[18].highBin = 7;  // left alone by a build of the same size
  table.BuildResidual(s.data(), 1025, false, false);
  EXPECT_EQ(table.bands[18].highBin, 7);
  table.BuildResidual(s.data(), 4097, false, false);
  EXPECT_EQ(table.binCount, 4097);
  EXPECT_EQ(table.residual.size(), 4097u);
  EXPECT_EQ(table.bands[18].highBin, static_cast<int32_t>(8634.4 * 4096 / 22050.0 + 0.5));
  EXPECT_EQ(table.bands[18].profile.size(), static_cast<size_t>(table.bands[18].highBin));
}

TEST(SpectralBandTable, ShortSpectraAndZeroBinsGiveNoNaN) {
  // Below about 222 bins the lowest bands span no bin: they take a neighbour's mean.
  for (int32_t n : {2, 17, 100, 221, 513}) {
    SpectralBandTable table;
    std::vector<float> s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = 1.0f + static_cast<float>((i * 37) % 11);
    s[static_cast<size_t>(n / 2)] = 0.0f;
    table.BuildResidual(s.data(), n, false, true);
    for (float r : table.residual) {
      EXPECT_TRUE(std::isfinite(r)) << n;
      EXPECT_GE(r, 0.0f) << n;
    }
    EXPECT_EQ(table.residual[static_cast<size_t>(n / 2)], 0.0f) << n;
  }
}

TEST(SpectralBandTable, PeriodicityPeaksAtTheCombSpacing) {
  SpectralBandTable table;
  std::vector<float> s(2049, 1.0f);
  for (int32_t i = 20; i < 2049; i += 20) s[static_cast<size_t>(i)] = 50.0f;
  table.BuildResidual(s.data(), 2049, false, true);
  const std::vector<float>& p = table.bands[18].profile;
  ASSERT_GT(p.size(), 40u);
  const auto best = std::max_element(p.begin() + 11, p.begin() + 31) - p.begin();
  EXPECT_EQ(best, 20);
  EXPECT_GT(p[20], 0.0f);
}

}  // namespace

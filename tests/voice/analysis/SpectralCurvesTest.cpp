// The frame analysis's curves: the stretch of a curve to another length, the envelope through
// a frame's prominent peaks and the envelope of band maxima, against values worked out by
// hand from their rules.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "voice/analysis/SpectralCurves.h"
#include "voice/base/Envelope.h"

namespace {

// Inputs stand at the centres of cells m / n wide, outputs are read at the centres of their
// own cells; the ends ramp from and to 0 over half a cell and are 0 themselves.
TEST(StretchCurve, InterpolatesBetweenCellCentresAndZeroesBothEnds) {
  struct Case {
    std::vector<float> in;
    std::vector<float> out;
  };
  const Case cases[] = {
      // Cells 2 wide: inputs at 1, 3, 5, 7; output 1 at 1.5 lies a quarter from 2 to 4.
      {{2, 4, 8, 6}, {0, 2.5f, 3.5f, 5, 7, 7.5f, 6.5f, 0}},
      // Cells 4 wide: inputs at 2 and 6; output 1 at 1.5 is on the ramp from 0 (3/4 of 4),
      // output 6 at 6.5 on the ramp to 0 (3/4 of 8).
      {{4, 8}, {0, 3, 4.5f, 5.5f, 6.5f, 7.5f, 6, 0}},
      // Half cells: outputs 1 and 2 fall midway between inputs 2, 3 and 4, 5.
      {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 2.5f, 4.5f, 0}},
      // The same length: the inputs themselves, less the two ends.
      {{1, 2, 3, 4, 5}, {0, 2, 3, 4, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> out(c.out.size(), -1.0f);
    StretchCurve(c.in.data(), static_cast<int32_t>(c.in.size()), out.data(), static_cast<int32_t>(out.size()));
    for (size_t j = 0; j < out.size(); ++j) EXPECT_NEAR(out[j], c.out[j], 1e-6) << c.in.size() << " to " << out.size() << " at " << j;
  }
}

void ExpectPoints(const Envelope& e, const std::vector<std::pair<double, float>>& points, double xScale) {
  ASSERT_EQ(e.GetCount(), static_cast<int32_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(e.GetPoint(static_cast<int32_t>(i)).x, points[i].first / xScale, 1e-9) << i;
    EXPECT_NEAR(e.GetPoint(static_cast<int32_t>(i)).y, points[i].second, 1e-5) << i;
  }
}

// Steep neighbours first: 200 Hz rises 20 dB in 100 Hz (dropped, so the curve starts at the
// level of 300 Hz), 600 Hz is the low end of a rise of 0.04 dB/Hz, 3100 Hz falls 0.2 dB/Hz
// (dropped, so the curve ends at the level of 3000 Hz). Then the line from the previous
// point: 2000 Hz at -54 dB lies below -13.5 - 15 / 300 x 800 = -53.5 (tilt -15 midway between
// 1500 and 2500 Hz); 1200 Hz takes the place of 1100 Hz (100 Hz apart, louder); 1300 Hz
// loses to 1200 Hz.
TEST(BuildEnvelopeFromPeaks, KeepsThePeaksAboveTheTiltedLineAfterDroppingSteepNeighbours) {
  const std::vector<std::pair<float, float>> peaks = {{200, -30}, {300, -10},    {600, -16},  {800, -8},   {1100, -14},
                                                      {1200, -13.5f}, {1300, -18}, {2000, -54}, {3000, -50}, {3100, -70}};
  std::vector<PeakRecord> records;
  std::vector<int32_t> indices;
  for (const auto& [f, level] : peaks) {
    indices.push_back(static_cast<int32_t>(records.size()));
    records.push_back(PeakRecord{f, level, 0.0f, -1, 0});
  }
  Envelope e;
  BuildEnvelopeFromPeaks(e, 22050.0f, records.data(), indices.data(), static_cast<int32_t>(indices.size()));
  EXPECT_EQ(e.GetMode(), EnvelopeMode::PointArray);
  EXPECT_EQ(e.GetMinValue(), -20000.0f);
  EXPECT_EQ(e.GetMaxValue(), 20000.0f);
  ExpectPoints(e, {{0, -10}, {300, -10}, {800, -8}, {1200, -13.5f}, {3000, -50}, {22050, -50}}, 22050.0);

  // Only the listed peaks take part.
  const int32_t some[] = {1, 3};
  BuildEnvelopeFromPeaks(e, 22050.0f, records.data(), some, 2);
  ExpectPoints(e, {{0, -10}, {300, -10}, {800, -8}, {22050, -8}}, 22050.0);
}

// Eleven bins, a band of 4410 Hz at 22050 Hz: w = 2 bins, a point every bin. Bin 5 stands out
// at -10 dB over -50; from x = 9 the band is cut off at the top by (x + 2 - 10) / 2 and
// loses 20 dB times that share.
TEST(BuildMaxEnvelope, TakesTheLoudestBinOfEachBandAndLowersBandsCutOffAtTheTop) {
  std::vector<float> spectrum(11, -50.0f);
  spectrum[5] = -10.0f;
  Envelope e;
  BuildMaxEnvelope(e, 4410.0f, 22050.0f, spectrum.data(), 11, 100);
  ExpectPoints(e,
               {{0, -50}, {1, -50}, {2, -50}, {3, -10}, {4, -10}, {5, -10}, {6, -10}, {7, -10}, {8, -50}, {9, -60},
                {10, -70}},
               10.0);

  // The search ends once x - w reaches the limit bin: x = 6 is not taken with limit 4.
  BuildMaxEnvelope(e, 4410.0f, 22050.0f, spectrum.data(), 11, 4);
  ASSERT_GE(e.GetCount(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(e.GetPoint(i).x, i / 10.0, 1e-9) << i;
  for (int32_t i = 0; i < e.GetCount(); ++i) EXPECT_FALSE(e.GetPoint(i).x > 0.55 && e.GetPoint(i).x < 1.0) << i;

  // A band has at least -200 dB; a band half as wide (1 bin) takes points every half bin.
  const std::vector<float> quiet(11, -300.0f);
  BuildMaxEnvelope(e, 2205.0f, 22050.0f, quiet.data(), 11, 100);
  ASSERT_EQ(e.GetCount(), 21);
  EXPECT_NEAR(e.GetPoint(1).x, 0.05, 1e-9);
  EXPECT_EQ(e.GetPoint(0).y, -200.0f);
  EXPECT_EQ(e.GetPoint(20).y, -220.0f);
}

}  // namespace

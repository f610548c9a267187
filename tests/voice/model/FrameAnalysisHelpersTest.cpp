#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/SpectrumBands.h"
#include "voice/base/Envelope.h"
#include "voice/base/Numbers.h"

namespace {

void FillPeaks(AnalysisFrame& frame, std::vector<float> frequencies, std::vector<float> magnitudes) {
  frame.AllocPeaks(static_cast<int32_t>(frequencies.size()),
                   LowWord(FrameContent::PeakFrequencies | FrameContent::PeakMagnitudes), 0, 1);
  frame.peakCount = static_cast<int32_t>(frequencies.size());
  for (size_t i = 0; i < frequencies.size(); ++i) {
    frame.peakFrequencies[i] = frequencies[i];
    frame.peakMagnitudes[i] = magnitudes[i];
  }
}

TEST(FrameBandEnergies, RectangularBandsSumTheirBinsInclusive) {
  // One bin per Hz; band b runs from edges[5b] = 2b to edges[5b + 5] = 2b + 2 (inclusive),
  // the last band stops at bin n - 1.
  std::vector<float> edges(40), power(16);
  for (int i = 0; i < 40; ++i) edges[i] = 0.4f * i;
  for (int j = 0; j < 16; ++j) power[j] = j + 1.0f;
  AnalysisFrame frame;
  ASSERT_EQ(frame.ComputeBandEnergies(power.data(), 16, 16.0f, edges.data(), 0), ChunkResult::kOk);
  ASSERT_TRUE(frame.Has(FrameContent::FeatureBlock));
  const float expected[8] = {6, 12, 18, 24, 30, 36, 42, 15 + 16};
  for (int b = 0; b < 8; ++b) EXPECT_FLOAT_EQ(frame.featureBlock->Value(11 + b), expected[b]) << b;
  for (int e = 19; e <= 50; ++e) EXPECT_EQ(frame.featureBlock->Value(e), 0.0f);

  frame.featureBlock->Value(30) = 7.0f;  // zeroed again on the next call
  ASSERT_EQ(frame.ComputeBandEnergies(power.data(), 16, 16.0f, edges.data(), 1), ChunkResult::kOk);
  EXPECT_NEAR(frame.featureBlock->Value(11), 10.0 * std::log10(6.0 / 1073741824.0), 1e-4);
  for (int e = 19; e <= 50; ++e) EXPECT_EQ(frame.featureBlock->Value(e), -100.0f) << e;
}

TEST(FrameBandEnergies, TriangularBandsWeighBinsBetweenTheirCorners) {
  // Edges every 100 Hz, bins every 50 Hz: odd bins sit mid-segment with weight 1/2 in each
  // neighbouring band; even bins sit on edges and count for nothing.
  std::vector<float> edges(42), flat(128, 1.0f), ramp(128);
  for (int i = 0; i < 42; ++i) edges[i] = 100.0f * i;
  for (int j = 0; j < 128; ++j) ramp[j] = static_cast<float>(j);
  AnalysisFrame frame;
  ASSERT_EQ(frame.ComputeTriangularBandEnergies(flat.data(), 128, 6400.0f, edges.data(), 0), ChunkResult::kOk);
  for (int b = 0; b < 40; ++b) EXPECT_FLOAT_EQ(frame.featureBlock->Value(11 + b), 1.0f) << b;
  ASSERT_EQ(frame.ComputeTriangularBandEnergies(ramp.data(), 128, 6400.0f, edges.data(), 0), ChunkResult::kOk);
  for (int b = 0; b < 40; ++b)
    EXPECT_FLOAT_EQ(frame.featureBlock->Value(11 + b), 0.5f * (2 * b + 1) + 0.5f * (2 * b + 3)) << b;

  // Bins exactly on edges only: every band stays empty.
  ASSERT_EQ(frame.ComputeTriangularBandEnergies(flat.data(), 64, 6400.0f, edges.data(), 0), ChunkResult::kOk);
  for (int b = 0; b < 40; ++b) EXPECT_EQ(frame.featureBlock->Value(11 + b), 0.0f) << b;
}

TEST(FrameBandEnergies, MaxInBandLimits) {
  // n = 11 bins, bin 10 at 1000 Hz: bin k at 100k Hz.
  std::vector<float> s{5, 1, 2, 9, 3, 4, 0, 8, 7, 6, 99};
  const float edges[] = {0, 150, 350, 650, 1000};
  EXPECT_EQ(MaxInBand(s.data(), 11, 1000.0f, 0, edges, 3), 5.0f);  // bin 0 (below 150 Hz)
  EXPECT_EQ(MaxInBand(s.data(), 11, 1000.0f, 1, edges, 3), 5.0f);  // bins 0 .. 2 (below 350 Hz)
  EXPECT_EQ(MaxInBand(s.data(), 11, 1000.0f, 2, edges, 3), 9.0f);  // bins 1 .. 5
  EXPECT_EQ(MaxInBand(s.data(), 11, 1000.0f, 3, edges, 3), 9.0f);  // bins 3 .. 9: never bin n - 1
  const float empty[] = {0, 500, 500, 500};
  EXPECT_EQ(MaxInBand(s.data(), 11, 1000.0f, 2, empty, 3), -FLT_MAX);
}

TEST(EnvelopeAccess, GetPointAndSampleAt) {
  PointEnvelope points;
  points.SetValue(0.0, 1.0f);
  points.SetValue(0.5, 2.0f);
  double x = 9;
  float y = 9;
  points.GetPoint(1, &x, &y);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 2.0f);
  points.GetPoint(-1, &x, &y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0f);
  points.GetPoint(3, nullptr, &y);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(points.SampleAt(0.5, 1), 0.0f);  // not sampled

  SampledEnvelope samples;
  const float values[] = {1, 2, 3, 4};
  ASSERT_EQ(samples.SetFromArray(values, 4), ParameterResult::kOk);
  samples.GetPoint(2, &x, &y);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 3.0f);
  struct Case {
    double x;
    int32_t i;
    float expected;
  } cases[] = {{-1.0, 2, 1.0f}, {0.0, 3, 1.0f}, {1.5, 2, 3.0f}, {3.0, 0, 4.0f}, {3.4, 0, 4.0f}};
  for (const Case& c : cases) EXPECT_EQ(samples.SampleAt(c.x, c.i), c.expected) << c.x;
  // Past the end of an extendable envelope: its default.
  samples.SetExtendable(true);
  EXPECT_EQ(samples.SampleAt(3.6, 0), samples.GetDefaultValue());
  samples.SetExtendable(false);
  EXPECT_EQ(samples.SampleAt(3.6, 0), 4.0f);
}

TEST(FrameResidualPhase, InterpolatesTheShortWayRoundIntoOneTurn) {
  AnalysisFrame frame;
  EXPECT_EQ(frame.ResidualPhaseAt(0.5), 0.0);  // no phases
  frame.AllocResidual(3, LowWord(FrameContent::Residual), 0, 1);
  frame.residualCount = 3;
  frame.residualPhases = {6.0f, 0.2f, -0.5f};
  EXPECT_NEAR(frame.ResidualPhaseAt(0.5), (6.0 + (0.2 + kTwoPi)) / 2, 1e-6);
  EXPECT_NEAR(frame.ResidualPhaseAt(0.0), 6.0, 1e-6);
  // Between 0.2 and -0.5 the midpoint is -0.15, brought up by one turn.
  EXPECT_NEAR(frame.ResidualPhaseAt(1.5), -0.15 + kTwoPi, 1e-6);
  // Beyond the last bin the last phase holds.
  EXPECT_NEAR(frame.ResidualPhaseAt(2.0), -0.5 + kTwoPi, 1e-6);
}

TEST(FramePeakShaping, WarpIdentityAndOffset) {
  AnalysisFrame frame;
  FillPeaks(frame, {100, 200, 0, 400}, {1, 2, 3, 4});
  frame.WarpPeakFrequencies(1, 1, 1, 0, 0, nullptr, nullptr, 44100, 0);
  EXPECT_EQ(frame.peakFrequencies, (std::vector<float>{100, 200, 0, 400}));
  frame.WarpPeakFrequencies(1, 1, 1, 0, 50, nullptr, nullptr, 44100, 0);
  EXPECT_EQ(frame.peakFrequencies, (std::vector<float>{150, 250, 0, 450}));  // unvoiced peak stays
  // Odd and even factors: f -> c f (the full weight).
  frame.WarpPeakFrequencies(1, 2, 0.5f, 0, 0, nullptr, nullptr, 44100, 0);
  EXPECT_EQ(frame.peakFrequencies, (std::vector<float>{75, 500, 0, 900}));
}

TEST(FramePeakShaping, WarpKeepingTheShapeRereadsMagnitudes) {
  // Outline points (f 2 / rate, m); after doubling the frequencies each peak reads the
  // outline at its new place: linear between the old points.
  AnalysisFrame frame;
  FillPeaks(frame, {1000, 2000, 3000}, {10, 30, 20});
  frame.WarpPeakFrequencies(1, 1, 1, 0, 500, nullptr, nullptr, 20000, 1);
  EXPECT_NEAR(frame.peakMagnitudes[0], 20.0f, 1e-4);  // 1500 Hz: between 10 and 30
  EXPECT_NEAR(frame.peakMagnitudes[1], 25.0f, 1e-4);  // 2500 Hz: between 30 and 20
}

TEST(FramePeakShaping, OddEvenScaling) {
  PointEnvelope untouched;
  AnalysisFrame frame;
  FillPeaks(frame, {100, 200, 300}, {1, kUnsetValue, 3});
  frame.ScaleOddEvenHarmonics(1, 1, 1, nullptr, &untouched, 1);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{1, kUnsetValue, 3}));
  frame.ScaleOddEvenHarmonics(2, 1, 1, nullptr, &untouched, 1);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{2, kUnsetValue, 6}));
  frame.ScaleOddEvenHarmonics(1, 10, 0.5f, nullptr, &untouched, 1);  // indices 0 and 2 are even
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{1, kUnsetValue, 3}));
  // A touched curve B multiplies by its value at the peak index.
  SampledEnvelope byIndex;
  const float gains[] = {3, 3, 3, 3};
  byIndex.SetFromArray(gains, 4);
  byIndex.SetUntouched(false);
  frame.ScaleOddEvenHarmonics(1, 1, 1, nullptr, &byIndex, 1);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{3, kUnsetValue, 9}));
}

// The sinusoid shaping on its own: the set amplitudes scale by gain x level x emphasis x
// (1 + boost) and by each touched curve at (f + shift) / (rate / 2), held within 0..1; an
// unset magnitude passes every shaping unchanged.
TEST(FramePeakShaping, ShapeSinusoidsScalesBySettingsAndCurves) {
  PointEnvelope untouched;
  PointEnvelope falling;  // 1 at 0, 0 at the top of the band
  falling.SetValue(0.0, 1.0f);
  falling.SetValue(1.0, 0.0f);
  falling.SetUntouched(false);
  AnalysisFrame frame;
  FillPeaks(frame, {0, 5512.5f, 11025, 30000}, {2, 4, kUnsetValue, 8});
  frame.ShapeSinusoids(1, 1, 1, 0, 0, &untouched, &untouched, 44100, 0);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{2, 4, kUnsetValue, 8}));
  frame.ShapeSinusoids(2, 1.5f, 0.5f, 1, 0, nullptr, &untouched, 44100, 0);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{6, 12, kUnsetValue, 24}));
  // Read at 0, 0.25 and (30000 Hz above the band) 1.
  frame.ShapeSinusoids(1, 1, 1, 0, 0, &falling, &untouched, 44100, 0);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{6, 9, kUnsetValue, 0}));
  // 5512.5 Hz higher: read at 0.25 and 0.5, by curve B this time.
  frame.ShapeSinusoids(1, 1, 1, 0, 5512.5f, nullptr, &falling, 44100, 0);
  EXPECT_EQ(frame.peakMagnitudes, (std::vector<float>{4.5f, 4.5f, kUnsetValue, 0}));
}

TEST(FrameResidualShaping, ScaleResidual) {
  AnalysisFrame frame;
  frame.AllocResidual(2, LowWord(FrameContent::ResidualMagnitudes), 0, 1);
  frame.residualCount = 2;
  frame.residualMagnitudes = {2, 4};
  frame.ScaleResidual(1, nullptr);
  EXPECT_EQ(frame.residualMagnitudes, (std::vector<float>{2, 4}));
  frame.ScaleResidual(0.5f, nullptr);
  EXPECT_EQ(frame.residualMagnitudes, (std::vector<float>{1, 2}));
  SampledEnvelope curve;
  const float c[] = {10, 100};
  curve.SetFromArray(c, 2);
  curve.SetUntouched(false);
  frame.ScaleResidual(1, &curve);
  EXPECT_EQ(frame.residualMagnitudes, (std::vector<float>{10, 200}));
}

TEST(FrameFlags, FeatureBlockChannelContentAndPitch) {
  AnalysisFrame frame;
  ASSERT_EQ(frame.EnsureFeatureBlock(0), ChunkResult::kOk);
  frame.featureBlock->Value(5) = 3.0f;
  frame.EnsureFeatureBlock(0);
  EXPECT_EQ(frame.featureBlock->Value(5), 3.0f);
  frame.EnsureFeatureBlock(1);
  EXPECT_EQ(frame.featureBlock->Value(5), 0.0f);

  frame.contentMask |= FrameContent::Excitation1 | FrameContent::Resonances0;
  EXPECT_EQ(frame.HasChannelContentA(0), 0u);
  EXPECT_EQ(frame.HasChannelContentA(1), FrameContent::Excitation1);
  EXPECT_EQ(frame.HasChannelContentB(0), FrameContent::Resonances0);
  EXPECT_EQ(frame.HasChannelContentB(1), 0u);

  frame.pitch = 220.0f;
  frame.MarkPitchPresent(0);
  EXPECT_TRUE(frame.Has(FrameContent::Pitch));
  EXPECT_EQ(frame.pitch, 220.0f);
  frame.MarkPitchPresent(1);
  EXPECT_EQ(frame.pitch, 0.0f);
}

}  // namespace

// The EpR passes over a region's frames (values worked out by hand from the passes' rules)
// and the residual warp.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "voice/analysis/RegionEpr.h"
#include "voice/analysis/ResidualWarp.h"
#include "voice/model/RegionChunk.h"

namespace {

using FC = FrameContent;
constexpr float kScale = 22050.0f;

// A region of n frames, each with `resonances` resonances set by `set` (frame j,
// resonance i), voiced unless `pitch` is 0.
template <typename Set>
void Fill(RegionChunk& region, int32_t n, int32_t resonances, float pitch, Set set) {
  region.uniformSpacing = 0;
  for (int32_t j = 0; j < n; ++j) {
    auto* f = new AnalysisFrame();
    f->time = 0.01 * j;
    // The mask bit declares that the frame carries a pitch. It is set for unvoiced frames as well,
    // which are told apart by the value 0.
    f->contentMask |= FC::Pitch;
    f->pitch = pitch;
    f->AllocResonances(0, resonances, 1);
    // The resonances are filled before the frame is inserted, so the region receives a finished
    // frame, which it then owns.
    for (int32_t i = 0; i < resonances; ++i) set(*f->resonances[0][i], j, i);
    region.InsertFrame(f);
  }
}

TEST(RegionEpr, InteriorBandwidthsLieOnTheLineBetweenTheEnds) {
  RegionChunk region;
  // The two end frames hold 100 + i and 300 + i. The 900 in between must disappear: frame 2 of
  // resonance 0 becomes 100 + 2/4 * 200 = 200. Frequency and gain vary with j so that an
  // accidental change to them would show.
  Fill(region, 5, 2, 100.0f, [](ResonanceChunk& r, int32_t j, int32_t i) {
    r.Set(500.0 + 1000.0 * i + j, -3.0 * i - j, j == 0 ? 100.0 + i : j == 4 ? 300.0 + i : 900.0);
  });
  ASSERT_EQ(InterpolateBandwidths(region, 0, kScale), ChunkResult::kOk);
  for (int32_t j = 1; j < 4; ++j)
    for (int32_t i = 0; i < 2; ++i) {
      const ResonanceChunk& r = *region.GetFrame(j)->resonances[0][i];
      EXPECT_DOUBLE_EQ(r.bandwidth, 100.0 + i + j / 4.0 * 200.0);
      EXPECT_DOUBLE_EQ(r.centreFrequency, 500.0 + 1000.0 * i + j);
      EXPECT_DOUBLE_EQ(r.gainDb, -3.0 * i - j);
    }
  // A frame whose bandwidths were changed gets its residual envelope as well, while the end
  // frames, which only supply the values, do not.
  EXPECT_TRUE(region.GetFrame(2)->Has(FC::ResidualEnvelope0));
  EXPECT_FALSE(region.GetFrame(0)->Has(FC::ResidualEnvelope0));
}

TEST(RegionEpr, SmoothingKeepsARampInsideAndAveragesTheEnds) {
  RegionChunk region;
  Fill(region, 7, 1, 100.0f, [](ResonanceChunk& r, int32_t j, int32_t) {
    r.Set(1000.0 + 100.0 * j, j % 2 ? -6.0 : 0.0, j == 3 ? 300.0 : 400.0);
  });
  // Each of the two rounds averages over five frames, over three next to an end, and over the
  // nearest four at the end itself. A straight ramp survives wherever the window is symmetric.
  ASSERT_EQ(SmoothEprTracks(region, 0, kScale, 1), ChunkResult::kOk);
  // Frequencies 1000 + 100 j: the first round gives 1150, 1100, 1200, 1300, 1400, 1500, 1450
  // (the ends the mean of four), the second reads those.
  const double frequencies[] = {1187.5, 1150.0, 1230.0, 1300.0, 1370.0, 1450.0, 1412.5};
  // Second round by example: frame 0 is (1150 + 1100 + 1200 + 1300) / 4 = 1187.5, and frame 2 is
  // (1150 + 1100 + 1200 + 1300 + 1400) / 5 = 1230. The middle frame stays at 1300 in both rounds.
  for (int32_t j = 0; j < 7; ++j)
    EXPECT_NEAR(region.GetFrame(j)->resonances[0][0]->centreFrequency, frequencies[j], 1e-9) << j;
  // Gains alternate 0, -6: frame 1 after one round (0 - 6 + 0) / 3 = -2, frame 3 the mean
  // of five (-6 + 0 - 6 + 0 - 6) / 5 = -3.6 on the first round.
  const double g1 = region.GetFrame(1)->resonances[0][0]->gainDb;
  EXPECT_GT(g1, -6.0);
  EXPECT_LT(g1, 0.0);
  // Pull: every first bandwidth moves 0.8 of the way to the region's narrowest.
  double narrowest = 1e9;
  for (int32_t j = 0; j < 7; ++j) narrowest = std::min(narrowest, region.GetFrame(j)->resonances[0][0]->bandwidth);
  for (int32_t j = 0; j < 7; ++j) EXPECT_LE(region.GetFrame(j)->resonances[0][0]->bandwidth, 400.0);
  // The input bandwidths are 400 except for 300 in frame 3. Averaging and pulling toward the
  // narrowest can give only values between those two, so the checks bound the result without
  // fixing it.
  EXPECT_GE(narrowest, 300.0);
}

TEST(RegionEpr, ResonancesFromPeaksWidenWithFrequency) {
  RegionChunk region;
  const double centres[] = {500.0, 2000.0, 12000.0};
  // Every resonance starts at 0 dB and 100 Hz wide, so both the widths and the -50 dB expected
  // below must come from the pass itself.
  Fill(region, 2, 3, 0.0f, [&](ResonanceChunk& r, int32_t, int32_t i) { r.Set(centres[i], 0.0, 100.0); });
  ASSERT_EQ(InitResonancesFromPeaks(region), ChunkResult::kOk);
  const double widths[] = {400.0, 510.0, 1500.0};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(region.GetFrame(1)->resonances[0][i]->bandwidth, widths[i]);
    EXPECT_DOUBLE_EQ(region.GetFrame(1)->resonances[0][i]->gainDb, -50.0);
  }
}

TEST(RegionEpr, ATemplateFrameIsExtendedToOneResonancePerKilohertz) {
  RegionChunk region;
  Fill(region, 2, 1, 0.0f, [](ResonanceChunk& r, int32_t, int32_t) { r.Set(700.0, -3.0, 200.0); });
  AnalysisFrame model;
  // The template starts with two resonances. The pass extends it in place to one per whole
  // kilohertz of the scale: 22050 / 1000 gives 22.
  model.AllocResonances(0, 2, 1);
  ASSERT_EQ(ApplyTemplateFrame(region, 0, kScale, model), ChunkResult::kOk);
  ASSERT_EQ(model.resonanceCount[0], 22);
  // Index 5 lies beyond the two given, so this resonance was added by the pass. Its width grows
  // with frequency: 200 + 800 * 5300 / 22050 is about 392 Hz.
  EXPECT_DOUBLE_EQ(model.resonances[0][5]->centreFrequency, 5300.0);
  EXPECT_DOUBLE_EQ(model.resonances[0][5]->bandwidth, 200.0 + 800.0 * 5300.0 / kScale);
  // Unvoiced frames keep their model.
  EXPECT_EQ(region.GetFrame(0)->resonanceCount[0], 1);
  // With no voiced frame to refit the pass still succeeds, and the original 700 Hz stays.
  EXPECT_EQ(RefitVoicedFrames(region, 0, kScale), ChunkResult::kOk);
  EXPECT_DOUBLE_EQ(region.GetFrame(0)->resonances[0][0]->centreFrequency, 700.0);
}

// ---- residual warp ----

void Residual(AnalysisFrame& f, int32_t n, int32_t peakBin, float pitch) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::ResidualPhases | FC::ResidualShape | FC::Pitch);
  s.residualCount = n;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  f.pitch = pitch;
  f.residualShape->Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f,
                             200.0f, -80.0f, n, false, false);
  // The floor falls by 0.01 dB per bin, so it has no ties and no inner maximum apart from the two
  // peaks.
  for (int32_t i = 0; i < n; ++i) {
    // The peak, and one high up that the warp leaves in place.
    f.residualShape->SetPointValue(i, i == peakBin ? -10.0f : i == n - 20 ? -20.0f : -60.0f - 0.01f * i);
    f.residualPhases[i] = 0.5f;
  }
}

TEST(ResidualWarp, NoShiftBuildsTheIdentityMap) {
  AnalysisFrame f;
  Residual(f, 257, 10, 100.0f);
  ResidualWarpState state;
  ASSERT_EQ(WarpResidual(f, 0.0f, state), ChunkResult::kOk);
  // Map positions are fractions of 11025 Hz, so the inner points at 2500 and 3500 Hz lie at about
  // 0.227 and 0.317. Without a shift, each point maps to itself.
  const double t = 1.0 / 11025.0;
  const double expected[][2] = {{0, 0}, {2500 * t, 2500 * t}, {3500 * t, 3500 * t}, {1, 1}};
  ASSERT_EQ(state.frequencyMap.GetCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(state.frequencyMap.GetPoint(i).x, expected[i][0], 1e-12);
    EXPECT_NEAR(state.frequencyMap.GetPoint(i).y, expected[i][1], 1e-6);
  }
}

TEST(ResidualWarp, AnOctaveUpMovesALowPeakToTwiceItsBin) {
  AnalysisFrame f;
  Residual(f, 257, 10, 100.0f);  // bin 10 of 256 steps over 11025 Hz: 430 Hz
  ResidualWarpState state;
  // 1200 cents is a factor of 2, so the peak moves from bin 10 to bin 20, about 861 Hz. The second
  // peak, at bin 237, is 10 dB quieter and cannot win the search below.
  ASSERT_EQ(WarpResidual(f, 1200.0f, state), ChunkResult::kOk);
  int32_t loudest = 0;
  for (int32_t i = 0; i < 257; ++i)
    if (f.residualShape->GetPointValue(i) > f.residualShape->GetPointValue(loudest)) loudest = i;
  EXPECT_EQ(loudest, 20);
  EXPECT_NEAR(f.residualShape->GetPointValue(20), -10.0, 0.01);
  // The new phases must be wrapped into one turn; 6.2832 is just above 2 pi, which leaves room for
  // float rounding.
  for (int32_t i = 0; i < 257; ++i) {
    EXPECT_GE(f.residualPhases[i], 0.0f);
    EXPECT_LT(f.residualPhases[i], 6.2832f);
  }
}

TEST(ResidualWarp, AFrameWithoutPitchClearsTheAccumulatorsAndKeepsItsResidual) {
  ResidualWarpState state;
  AnalysisFrame voiced;
  Residual(voiced, 65, 5, 100.0f);
  // A voiced frame goes first to fill the state, which is carried from frame to frame with one
  // accumulator per residual bin. Without it the zeros checked below would prove nothing.
  WarpResidual(voiced, 300.0f, state);
  ASSERT_EQ(state.phaseAccumulators.size(), 65u);
  AnalysisFrame silent;
  Residual(silent, 65, 5, 0.0f);
  ASSERT_EQ(WarpResidual(silent, 300.0f, state), ChunkResult::kOk);
  for (float a : state.phaseAccumulators) EXPECT_EQ(a, 0.0f);
  // Although 300 cents were asked for, the unvoiced frame's peak remains at bin 5 and its phases
  // keep the 0.5 they were given.
  EXPECT_FLOAT_EQ(silent.residualShape->GetPointValue(5), -10.0f);
  EXPECT_FLOAT_EQ(silent.residualPhases[7], 0.5f);
}

}  // namespace

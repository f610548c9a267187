// Key analysis and feature curves of a track: correlations with the tone profiles, the key
// map, key levels, the summary curve, the spectral change and the band flux, against values
// worked out from the profiles and the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/KeyModel.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterBlock.h"

namespace {

using FC = FrameContent;
constexpr double kPeriod = 128.0 / 22050.0;
// The default major-key tone profile of the analysis settings, C to B.
constexpr float kMajor[12] = {20.4301f, 0.00138815f, 13.5755f, 0.00391669f, 13.0026f,     7.42883f,
                              1.86664f, 24.7133f,    0.003543351f, 9.29408f, 0.00176149f, 11.711f};
constexpr float kMinor[12] = {19.1754f, 0.00119809f, 12.611f,  12.7686f, 0.00119809f, 6.41048f,
                              1.70839f, 23.6691f,    6.41383f, 1.70839f, 2.27826f,    8.62815f};

AnalysisFrame* FrameWithProfile(double time, const std::vector<float>& profile) {
  auto* frame = new AnalysisFrame();
  frame->time = time;
  FrameContentSizes sizes;
  sizes.maskHigh = HighWord(FC::ArrayA);
  sizes.arrayACount = static_cast<int32_t>(profile.size());
  EXPECT_EQ(frame->AllocContent(sizes, 1), ChunkResult::kOk);
  for (size_t k = 0; k < profile.size(); ++k) frame->arrayA[k] = profile[k];
  return frame;
}

// A profile that the given tone profile fits at `lag`: x[(i + lag) mod 12] = p[i].
std::vector<float> Rotated(const float* p, int32_t lag) {
  std::vector<float> x(12);
  for (int32_t i = 0; i < 12; ++i) x[static_cast<size_t>((i + lag) % 12)] = p[i];
  return x;
}

void Fill(TrackChunk& track, int32_t frames, const std::vector<float>& profile) {
  auto* region = new RegionChunk();
  for (int32_t k = 0; k < frames; ++k) region->InsertFrame(FrameWithProfile(k * kPeriod, profile));
  region->duration = frames * kPeriod;
  track.AddRegion(region, -1);
}

float Score(const AnalysisFrame& frame, int32_t p) {
  float f = 0.0f;
  std::memcpy(&f, &(*frame.arrayPairBlock)[static_cast<size_t>(p)], 4);
  return f;
}

TEST(TrackKeys, AProfileRotatedBySevenBinsIsTheKeyOfGMajor) {
  ParameterBlock parameters;
  TrackChunk track;
  Fill(track, 20, Rotated(kMajor, 7));
  ASSERT_EQ(track.EstimateFrameKeys(false, 3, parameters), ChunkResult::kOk);
  const AnalysisFrame& frame = *track.GetRegion(0)->GetFrame(10);
  ASSERT_TRUE(frame.Has(FC::ArrayPair));
  ASSERT_EQ(frame.arrayPairCount, 12);
  int32_t best = 0;
  for (int32_t k = 1; k < 12; ++k)
    if (frame.arrayPairFirst[static_cast<size_t>(k)] > frame.arrayPairFirst[static_cast<size_t>(best)]) best = k;
  EXPECT_EQ(best, 7);
  EXPECT_NEAR(frame.arrayPairFirst[7], 1.0f, 1e-5);  // the profile itself, centred and normalised
  // Position 9 of the key map is G major; scaled by the extremes of both vectors it is 1.
  EXPECT_NEAR(Score(frame, 9), 1.0f, 1e-6);
  for (int32_t p = 0; p < KeyModel::kKeys; ++p) {
    EXPECT_GE(Score(frame, p), 0.0f);
    EXPECT_LE(Score(frame, p), 1.0f);
  }
  // The torus position lies near G major's (3/12, 5/12).
  float x = 0.0f;
  float y = 0.0f;
  std::memcpy(&x, &frame.arrayPairWordA, 4);
  std::memcpy(&y, &frame.arrayPairWordB, 4);
  EXPECT_NEAR(x, 3.0 / 12.0, 0.06);
  EXPECT_NEAR(y, 5.0 / 12.0, 0.06);

  // A minor profile rotated by 9 (A minor): the level analysis names tonic 9, mode minor.
  TrackChunk minor;
  Fill(minor, 310, Rotated(kMinor, 9));  // 1.8 s
  ASSERT_EQ(minor.EstimateKeyLevels(false, parameters), ChunkResult::kOk);
  ASSERT_EQ(minor.keyLevels.size(), 3u);
  for (size_t level = 0; level < 3; ++level) {
    ASSERT_EQ(minor.keyLevels[level].segments.size(), level + 1);
    for (const KeySegment& s : minor.keyLevels[level].segments) {
      EXPECT_EQ(s.tonic, 9);
      EXPECT_EQ(s.major, 0);
      EXPECT_NEAR(s.score, 1.0f, 1e-5);
      EXPECT_NEAR(s.end - s.start, minor.endTime / static_cast<double>(level + 1), 1e-12);
    }
  }
  TrackChunk shortTrack;
  Fill(shortTrack, 69, Rotated(kMajor, 0));  // 0.4 s
  ASSERT_EQ(shortTrack.EstimateKeyLevels(false, parameters), ChunkResult::kOk);
  EXPECT_TRUE(shortTrack.keyLevels.empty());
}

TEST(TrackKeys, FramesWithAnotherBinCountAreLeftOut) {
  ParameterBlock parameters;
  TrackChunk track;
  Fill(track, 10, Rotated(kMajor, 2));
  // A frame of 6 bins among profiles of 12: reading 12 bins of it would run past its array.
  track.GetRegion(0)->InsertFrame(FrameWithProfile(10 * kPeriod, std::vector<float>(6, 5.0f)));
  track.GetRegion(0)->duration = 11 * kPeriod;
  ASSERT_EQ(track.EstimateFrameKeys(false, 20, parameters), ChunkResult::kOk);
  const AnalysisFrame& frame = *track.GetRegion(0)->GetFrame(10);
  EXPECT_NEAR(frame.arrayPairFirst[2], 1.0f, 1e-5);
  ASSERT_EQ(track.AccumulateTrackProfile(false), ChunkResult::kOk);
  const std::vector<float> expected = Rotated(kMajor, 2);
  ASSERT_EQ(track.keyBins.size(), 12u);
  for (size_t k = 0; k < 12; ++k) EXPECT_NEAR(track.keyBins[k], expected[k] / 24.7133f, 1e-6) << k;
}

TEST(TrackKeys, CorrelationAndMapEdgeCases) {
  const float p[3] = {1.0f, 2.0f, 3.0f};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(CircularCorrelation(p, 1.0f, zero, 0.0f, 1, 3), 0.0f);
  // 1*3 + 2*1 + 3*2 = 11 at lag 2, unnormalised when a norm is 0.
  EXPECT_EQ(CircularCorrelation(p, 0.0f, p, 5.0f, 2, 3), 11.0f);
  const std::vector<float> flat(12, 0.5f);
  float out[24];
  MapKeyScores(flat.data(), flat.data(), 12, out);
  for (float v : out) EXPECT_EQ(v, 0.5f);
  const std::vector<float> scores(24, 0.0f);
  float x = -1.0f;
  float y = -1.0f;
  KeyTorusPosition(scores.data(), x, y);
  EXPECT_FLOAT_EQ(x, 3.0f / 12.0f);  // position 0 (F# minor)
  EXPECT_FLOAT_EQ(y, 0.0f);
  EXPECT_DOUBLE_EQ(WrappedDifference(0.9, 0.1), 0.1 - 0.9 + 1.0);
  EXPECT_DOUBLE_EQ(WrappedDifference(0.1, 0.9), 0.9 - 0.1 - 1.0);
  EXPECT_DOUBLE_EQ(WrappedDifference(0.2, 0.4), 0.4 - 0.2);
}

// A track of frames whose feature values are set by `set` (frame index, block).
template <typename F>
void FillFeatures(TrackChunk& track, int32_t frames, double period, F set) {
  auto* region = new RegionChunk();
  for (int32_t k = 0; k < frames; ++k) {
    auto* frame = new AnalysisFrame();
    frame->time = k * period;
    frame->EnsureFeatureBlock(1);
    set(k, *frame->featureBlock);
    region->InsertFrame(frame);
  }
  region->duration = frames * period;
  track.AddRegion(region, -1);
}

TEST(TrackKeys, SummaryCurveWithHalfWindowZeroFollowsEachFrameLevel) {
  TrackChunk track;
  FillFeatures(track, 50, kPeriod, [](int32_t k, FeatureBlock& b) { b.Value(6) = -40.0f + k; });
  ASSERT_EQ(track.BuildSummaryCurve(false, 0), ChunkResult::kOk);
  ASSERT_NE(track.summaryCurve, nullptr);
  for (int32_t k = 0; k < 50; k += 7)
    EXPECT_NEAR(track.summaryCurve->GetValue(k * kPeriod / track.endTime), -40.0 + k, 1e-3) << k;
  // Half-window 2: the mean of five frames in the middle, of three at the start.
  ASSERT_EQ(track.BuildSummaryCurve(false, 2), ChunkResult::kOk);
  EXPECT_NEAR(track.summaryCurve->GetValue(20 * kPeriod / track.endTime), -20.0, 1e-3);
  EXPECT_NEAR(track.summaryCurve->GetValue(0.0), -39.0, 1e-3);
  EXPECT_GT(track.summaryMean, -40.0f);
  EXPECT_LT(track.summaryMean, -40.0f + 49.0f);
}

TEST(TrackKeys, SpectralChangeOfARampIsItsSlopeTimesTheStencil) {
  TrackChunk track;
  FillFeatures(track, 40, kPeriod, [](int32_t k, FeatureBlock& b) {
    for (int32_t v = 91; v <= 110; ++v) b.Value(v) = static_cast<float>(k);
  });
  std::vector<float> change;
  ASSERT_EQ(track.ComputeSpectralChange(change), ChunkResult::kOk);
  ASSERT_EQ(change.size(), 40u);
  // h = 4 frames: 19 coefficients * 0.375 * (2*8 + 2*8 ... ) = 19 * 0.375 * (8h + 2h) inside.
  EXPECT_NEAR(change[20], 19 * 0.375 * 40.0, 1e-3);
  // At frame 0 the indices clamp: 2*8 - 0 - 0 + 4 = 20.
  EXPECT_NEAR(change[0], 19 * 0.375 * 20.0, 1e-3);
}

TEST(TrackKeys, BandFluxIsCompressedPositiveChangeRescaledToTheDefaultPeriod) {
  // Every band steps from 0 to 1 between frames 0 and 1: flux 1 per band, 8 in all. A frame
  // period of 1/2.25 of the default scales it by 1.5 to 12, which compresses to 1.3.
  const double fast = kPeriod / 2.25;
  TrackChunk track;
  FillFeatures(track, 4, fast, [](int32_t k, FeatureBlock& b) {
    for (int32_t v = 11; v <= 18; ++v) b.Value(v) = k == 0 ? -3.0f : 1.0f;
    b.Value(120) = 7.0f;
  });
  ASSERT_EQ(track.ComputeBandFlux(), ChunkResult::kOk);
  const FeatureBlock& first = *track.GetRegion(0)->GetFrame(0)->featureBlock;
  EXPECT_NEAR(first.Value(111), 1.3f, 1e-6);
  EXPECT_NEAR(first.Value(91), 0.5 + 0.1 * std::log10(3.0), 1e-6);
  EXPECT_EQ(first.Value(120), 0.0f);
  const FeatureBlock& second = *track.GetRegion(0)->GetFrame(1)->featureBlock;
  EXPECT_EQ(second.Value(111), 0.0f);  // 1 to 1: no flux
  EXPECT_EQ(track.GetRegion(0)->GetFrame(3)->featureBlock->Value(111), 0.0f);

  // At the default period no rescaling: two bands rising to 0.6 after the log each sum to
  // 1.2, which stays.
  const float rise = (std::pow(101.0f, 0.6f) - 1.0f) / 100.0f;
  TrackChunk plain;
  FillFeatures(plain, 3, kPeriod, [rise](int32_t k, FeatureBlock& b) {
    b.Value(11) = k == 0 ? 0.0f : rise;
    b.Value(12) = k == 0 ? 0.0f : rise;
  });
  ASSERT_EQ(plain.ComputeBandFlux(), ChunkResult::kOk);
  EXPECT_NEAR(plain.GetRegion(0)->GetFrame(0)->featureBlock->Value(111), 1.2f, 2e-6);
}

}  // namespace

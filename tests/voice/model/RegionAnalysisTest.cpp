// Region analysis: the end transition, descriptors and voice features against numpy, formant
// candidates, the mean shape, peak limits and appending regions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/voice/model/TrackTestSupport.h"
#include "voice/model/RegionChunk.h"

namespace {

using namespace track_test;

// A region of frames every `period` s up to `duration`, each with a level.
void FillLevels(RegionChunk& region, double duration, double period, float level) {
  // The 1e-9 of slack keeps the last frame when k * period comes out a rounding error above the
  // duration. With 1.0 s and 0.01 s the loop runs k = 0 to 100 and inserts 101 frames, the last at
  // the region's end.
  for (int32_t k = 0; k * period <= duration + 1e-9; ++k) region.InsertFrame(Levelled(k * period, level));
}

// Three regions take three routes through the search. The first has just two frames, and the
// transition then runs from the first frame's time to the last one's, 0 to 0.005, even though the
// duration set by hand is 0.01.
TEST(RegionAnalysis, EndTransitionOfAShortAndOfAFlatRegion) {
  RegionChunk shortRegion;
  shortRegion.InsertFrame(Levelled(0.0, -20.0f));
  shortRegion.InsertFrame(Levelled(0.005, -20.0f));
  shortRegion.duration = 0.01;
  shortRegion.FindEndTransition();
  EXPECT_DOUBLE_EQ(shortRegion.statistics.endTransitionStart, 0.0);
  EXPECT_DOUBLE_EQ(shortRegion.statistics.endTransitionEnd, 0.005);

  RegionChunk flat;
  FillLevels(flat, 1.0, 0.01, -20.0f);
  // Nobody set this duration: inserting frames has stretched it to the time of the latest one, and
  // the two expected positions below are measured back from it.
  ASSERT_NEAR(flat.duration, 1.0, 1e-9);
  flat.FindEndTransition();
  // With no louder frame near the end, the transition ends 0.05 s before the region does and
  // starts 0.2 s earlier: 1.0 - 0.05 = 0.95 and 0.95 - 0.2 = 0.75.
  EXPECT_NEAR(flat.statistics.endTransitionEnd, 0.95, 1e-9);
  EXPECT_NEAR(flat.statistics.endTransitionStart, 0.75, 1e-9);

  // A level 10 dB above the last frame's ends the transition at that frame.
  RegionChunk falling;
  FillLevels(falling, 0.3, 0.01, -40.0f);
  // Value 6 is the level that the search compares. Frame 27, at 0.27 s, becomes 20 dB louder than
  // the last frame's -40, well over the 10 dB threshold, so the end falls on it and not at 0.3 -
  // 0.05 = 0.25.
  falling.GetFrame(27)->featureBlock->Value(6) = -20.0f;
  falling.FindEndTransition();
  EXPECT_NEAR(falling.statistics.endTransitionEnd, 0.27, 1e-9);
  EXPECT_NEAR(falling.statistics.endTransitionStart, 0.19, 1e-9);
}

// The slopes are checked against a polynomial fit by the oracle. Pitch is fitted over the voiced
// frames in cents, while the level is fitted over every frame, so the two fits use different time
// lists.
TEST(RegionAnalysis, DescriptorSlopesAreLeastSquaresLines) {
  RegionChunk region;
  const std::vector<float> hz{200.0f, 0.0f, 210.0f, 230.0f, 0.0f, 220.0f, 260.0f, 250.0f};
  const std::vector<float> levels{-30.0f, -28.0f, -31.0f, -20.0f, -25.0f, -22.0f, -18.0f, -19.0f};
  std::vector<double> voicedTimes, voicedCents, times, levelValues;
  for (size_t k = 0; k < hz.size(); ++k) {
    // The k % 3 term makes the spacing uneven (0, 0.013, 0.026, 0.03, 0.043 and so on) while the
    // times still rise. A slope computed from frame numbers instead of times would miss the
    // expected values.
    const double t = 0.01 * k + 0.003 * (k % 3);
    AnalysisFrame* f = Levelled(t, levels[k]);
    f->contentMask |= FC::Pitch;
    f->pitch = hz[k];
    region.InsertFrame(f);
    times.push_back(static_cast<float>(t));
    levelValues.push_back(levels[k]);
    // A pitch of 0 means unvoiced. Frames 1 and 4 are left out here, because they have no value in
    // cents and would ruin the reference line.
    if (hz[k] > 0.0f) {
      voicedTimes.push_back(static_cast<float>(t));
      voicedCents.push_back(HzToCents(hz[k]));
    }
  }
  ASSERT_EQ(region.ComputeDescriptors(0.5, 0, -1, -1), ChunkResult::kOk);
  const auto& d = *region.descriptors;
  std::vector<double> args = voicedTimes;
  // The oracle takes one flat argument list: the x values, a ";" as separator, then the y values.
  // The first number of its answer is the slope.
  auto fit = [&](std::vector<double> x, const std::vector<double>& y) {
    std::vector<std::string> texts = Texts(x);
    texts.push_back(";");
    for (const std::string& s : Texts(y)) texts.push_back(s);
    return Named(Oracle("polyfit", texts), "polyfit")[0].values[0];
  };
  EXPECT_NEAR(d[4], fit(voicedTimes, voicedCents), 1e-2);
  EXPECT_NEAR(d[5], fit(times, levelValues), 1e-3);
  double mean = 0.0;
  for (double c : voicedCents) mean += c;
  EXPECT_NEAR(d[0], mean / voicedCents.size(), 1e-3);
  // The pitch change runs from the first to the last voiced frame, 200 to 250 Hz, which is about
  // 386 cents.
  EXPECT_NEAR(d[1], voicedCents.back() - voicedCents.front(), 1e-3);
  // The first argument of ComputeDescriptors is added to the time between the outer frames: 0.073
  // + 0.5 = 0.573.
  EXPECT_NEAR(d[2], region.FrameTime(7) - region.FrameTime(0) + 0.5, 1e-6);
  EXPECT_EQ(d[3], 0.0f);
}

// Builds frames 10 ms apart whose voice features are filled by hand. They are bare pointers, and
// the region into which a caller inserts them becomes their owner. Both vectors must have the same
// length, since pitch alone sets the loop count.
std::vector<AnalysisFrame*> VoiceFrames(const std::vector<float>& pitch, const std::vector<float>& amplitude) {
  std::vector<AnalysisFrame*> frames;
  for (size_t k = 0; k < pitch.size(); ++k) {
    AnalysisFrame* f = Bare(0.01 * k);
    FrameContentSizes s;
    s.maskHigh = HighWord(FC::VoiceFeatures);
    // EXPECT is needed here because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a vector.
    EXPECT_EQ(f->AllocContent(s, 1), ChunkResult::kOk);
    (*f->voiceFeatures)[0] = pitch[k];
    (*f->voiceFeatures)[1] = amplitude[k];
    (*f->voiceFeatures)[7] = 0.5f * k;
    (*f->voiceFeatures)[12] = -12.0f;
    frames.push_back(f);
  }
  return frames;
}

// Frame 2 is unvoiced, so the pitch statistics have to cope with a gap. The sine and cosine give
// the other frames a smooth variation, which makes deviation, jitter, shimmer and vibrato differ
// from zero.
TEST(RegionAnalysis, VoiceFeaturesAgreeWithNumpy) {
  std::vector<float> pitch, amplitude;
  for (int32_t k = 0; k < 24; ++k) {
    pitch.push_back(k == 2 ? 0.0f : 200.0f + 15.0f * std::sin(0.7f * k));
    amplitude.push_back(1000.0f + 50.0f * std::cos(0.3f * k));
  }
  RegionChunk region;
  region.flags |= RegionChunk::kHasVoiceFeatures;
  for (AnalysisFrame* f : VoiceFrames(pitch, amplitude)) region.InsertFrame(f);
  ASSERT_EQ(region.ComputeVoiceFeatures(), ChunkResult::kOk);
  const auto& v = *region.voiceFeatures;
  std::vector<std::string> args = Texts(pitch);
  args.push_back(";");
  for (const std::string& s : Texts(amplitude)) args.push_back(s);
  const auto numpy = Named(Oracle("voice", args), "voice")[0].values;
  EXPECT_NEAR(v[2], numpy[0], 1e-3);  // deviation
  EXPECT_NEAR(v[3], numpy[1], 1e-3);  // jitter
  EXPECT_NEAR(v[4], numpy[2], 1e-5);  // shimmer
  EXPECT_NEAR(v[6], numpy[3], 1e-5);  // vibrato of the region
  EXPECT_FLOAT_EQ(v[0], *std::max_element(pitch.begin(), pitch.end()));
  // Input value 7 is the ramp 0.5 * k, whose mean over frames 0 to 23 is 0.5 * 11.5 = 5.75. Input
  // value 12 is constant, so its mean below is that same -12.
  EXPECT_NEAR(v[9], 0.5 * 23 / 2.0, 1e-5);
  EXPECT_FLOAT_EQ(v[11], -12.0f);
  // Frames 5 .. n-13 get their window's vibrato; frame 5's window holds the unvoiced frame.
  EXPECT_EQ((*region.GetFrame(5)->voiceFeatures)[5], 0.0f);
  // With n = 24 the range ends at frame 24 - 13 = 11. Its window is clear of unvoiced frame 2 and
  // gives a real vibrato, while frame 12 lies past the range and keeps 0.
  EXPECT_GT((*region.GetFrame(11)->voiceFeatures)[5], 0.0f);
  EXPECT_EQ((*region.GetFrame(12)->voiceFeatures)[5], 0.0f);
}

// Zero pitch and zero amplitude leave nothing voiced to average and nothing to normalise by, so an
// unguarded division would give NaN or infinity. One frame adds the case with no neighbouring
// pair.
TEST(RegionAnalysis, VoiceFeaturesOfSilentOrSingleFramesStayFinite) {
  for (size_t n : {1u, 3u}) {
    RegionChunk region;
    region.flags |= RegionChunk::kHasVoiceFeatures;
    for (AnalysisFrame* f : VoiceFrames(std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f))) region.InsertFrame(f);
    region.ComputeVoiceFeatures();
    for (float value : *region.voiceFeatures) EXPECT_TRUE(std::isfinite(value)) << n;
  }
  RegionChunk one;
  one.flags |= RegionChunk::kHasVoiceFeatures;
  for (AnalysisFrame* f : VoiceFrames({220.0f}, {900.0f})) one.InsertFrame(f);
  one.ComputeVoiceFeatures();
  EXPECT_EQ((*one.voiceFeatures)[3], 0.0f);  // jitter over no pair
  EXPECT_EQ((*one.voiceFeatures)[6], 0.0f);
}

// Shape peaks of `count` frames at the given positions (frequency / span) and levels.
void AddPeaks(RegionChunk& region, const std::vector<std::pair<double, float>>& peaks, int32_t count) {
  // The bare frames supply the frame count and no peaks of their own. The peaks go straight into
  // the region's collection, so the caller decides exactly what the candidate search sees.
  for (int32_t k = 0; k < count; ++k) region.InsertFrame(Bare(0.01 * k));
  for (const auto& [x, level] : peaks) region.shapePeaks.SetValue(x, level);
}

TEST(RegionAnalysis, FormantCandidatesAreAtMostTenAndWeakNeighboursDrop) {
  const float span = 11025.0f;
  RegionChunk many;
  many.analysisSwitches |= RegionChunk::kCollectShapePeaks;
  std::vector<std::pair<double, float>> peaks;
  // The 25 peaks lie at 400 to 5200 Hz, far more than the ten candidates allowed. Their equal
  // levels keep the rule about weaker neighbours from thinning them out before the limit is
  // reached.
  for (int32_t k = 0; k < 25; ++k) peaks.push_back({(400.0 + 200.0 * k) / span, -20.0f});
  AddPeaks(many, peaks, 2);
  many.FindFormantCandidates(span);
  EXPECT_EQ(many.candidateCount, 10);

  // One shape peak at 1010 Hz (-10 dB) and one at 1110 Hz (-30 dB), one frame: each density
  // window of 100 Hz at 50 Hz steps sees a peak twice, so each peak gives two candidates,
  // (1010, -10) twice and (1110, -30) twice. Of the neighbours (1010, -10) and (1110, -30)
  // the weaker, within 10 % in frequency, is dropped; the equal pairs stay.
  RegionChunk pair;
  pair.analysisSwitches |= RegionChunk::kCollectShapePeaks;
  AddPeaks(pair, {{1010.0 / span, -10.0f}, {1110.0 / span, -30.0f}}, 1);
  pair.FindFormantCandidates(span);
  // Four candidates less one. 1110 is 9.9 % above 1010, so the first 1110 is dropped. The second
  // one stays although it now follows a 1010, which shows that the removal does not run on down
  // the list.
  ASSERT_EQ(pair.candidateCount, 3);
  const float expected[3][2] = {{1010.0f, -10.0f}, {1010.0f, -10.0f}, {1110.0f, -30.0f}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(pair.candidates[i].frequency, expected[i][0], 0.01f) << i;
    EXPECT_FLOAT_EQ(pair.candidates[i].level, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(pair.candidates[i].density, 1.0f) << i;
  }
}

TEST(RegionAnalysis, MeanShapeAveragesTheCollectedPoints) {
  RegionChunk region;
  region.analysisSwitches |= RegionChunk::kCollectShapePoints;
  const float span = 3000.0f;
  region.shapePoints.SetValue(1000.0 / span, -10.0f);
  region.shapePoints.SetValue(1020.0 / span, -20.0f);
  region.BuildMeanShape(span);
  // Bit 0 of the envelope flags marks the mean shape as present.
  EXPECT_EQ(region.envelopeFlags & 1, 1);
  EXPECT_FLOAT_EQ(static_cast<float>(region.MeanShape().GetValue(0.0)), -50.0f);
  // The windows [975, 1035] and [1005, 1065] hold both or one of the points.
  int32_t first = -1;
  // A mean point sits at the average position of what its window holds, so the first window gives
  // (1000 + 1020) / 2 = 1010 Hz with the level (-10 - 20) / 2 = -15. The second holds just 1020 Hz
  // and falls outside this narrow range.
  ASSERT_GE(region.MeanShape().PointsInRange(1009.0 / span, 1011.0 / span, &first), 1);
  EXPECT_NEAR(region.MeanShape().GetPoint(first).y, -15.0f, 1e-4);
}

TEST(RegionAnalysis, PeakLimitsCutThePeaksAndFadeTheEnvelope) {
  RegionChunk region;
  AnalysisFrame* f = Full(0.0, 0);
  // Taken before the cut, so that the last check can show there were more than two peaks to begin
  // with.
  const int32_t peaks = f->peakCount;
  region.InsertFrame(f);
  Envelope& e = *f->residualEnvelope[0];
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100.0f, 10.0f, 0.0f,
              21, true, false);
  for (int32_t i = 0; i < 21; ++i) e.SetPointValue(i, -10.0f);
  // Peak 1 lies at 200 Hz: position 200 / 4000 = 0.05, index 1 of 21 points.
  region.LimitPeaks(0, 4000.0f, 2);
  EXPECT_EQ(f->peakCount, 2);
  EXPECT_EQ(f->peakFrequencies.size(), 2u);
  EXPECT_FLOAT_EQ(static_cast<float>(e.GetPointValue(0)), -10.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(e.GetPointValue(1)), -10.0f);
  // Up to the last kept peak the envelope stays as it was. From there it climbs 1 dB per point:
  // index 2 gives -9, index 10 gives -1, and index 11 reaches 0.
  EXPECT_FLOAT_EQ(static_cast<float>(e.GetPointValue(2)), -9.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(e.GetPointValue(10)), -1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(e.GetPointValue(11)), 0.0f);
  EXPECT_GT(peaks, 2);
}

TEST(RegionAnalysis, AppendedFramesMoveOnceOrAreCopied) {
  RegionChunk a;
  RegionChunk b;
  for (double t : {0.0, 0.1}) a.InsertFrame(Full(t, 1));
  // The duration is put past the last frame at 0.1, so the test can tell that appended frames are
  // shifted by the duration and not by the last frame's time.
  a.duration = 0.2;
  for (double t : {0.0, 0.05}) b.InsertFrame(Full(t, 2));
  a.AppendRegionFrames(b, true);
  EXPECT_EQ(b.GetFrameCount(), 2);
  EXPECT_DOUBLE_EQ(b.FrameTime(1), 0.05);
  a.AppendRegionFrames(b, false);  // the frames are a's now; ASan sees each freed once
  EXPECT_EQ(b.GetFrameCount(), 0);
  EXPECT_EQ(b.GetCapacity(), 0);
  ASSERT_EQ(a.GetFrameCount(), 6);
  EXPECT_DOUBLE_EQ(a.FrameTime(2), 0.2);
  // The first append puts b's frames at 0.2 and 0.25 and extends the duration to 0.25. The second
  // starts there, so frames 3 and 4 share the time 0.25 and frame 5 lands at 0.3.
  EXPECT_DOUBLE_EQ(a.FrameTime(3), 0.25);
  EXPECT_DOUBLE_EQ(a.FrameTime(5), 0.25 + 0.05);
}

}  // namespace

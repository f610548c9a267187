// Frame interpolation: the per-content rules checked against closed forms (the geometric
// mean of two pitches, the short way round the circle, the fade depths, the resampled
// block lengths).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "voice/analysis/FrameInterpolation.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
// Passed for the high mask word as well, so the low word alone narrows what Between asks for.
constexpr uint32_t kAll = 0xFFFFFFFF;

// A frame with peaks, residual, pitch (Hz) and the three levels.
void Fill(AnalysisFrame& f, int32_t peaks, float base, float pitchHz) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Peaks | FC::Residual | FC::Pitch | FC::PeakLevel | FC::ResidualLevel | FC::WaveformLevel);
  s.peakCount = peaks;
  s.residualCount = 4;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (int32_t i = 0; i < peaks; ++i) {
    f.peakFrequencies[i] = pitchHz * (i + 1);
    f.peakMagnitudes[i] = base - 3.0f * i;
    // The base also moves the phases, so frames with different bases differ in them: -10 starts at
    // 0.4 and -20 at 0.3.
    f.peakPhases[i] = 0.5f + 0.25f * i + base * 0.01f;
  }
  for (int32_t i = 0; i < 4; ++i) {
    f.residualMagnitudes[i] = base - 20.0f - i;
    f.residualPhases[i] = 0.1f * (i + 1) + base * 0.01f;
  }
  f.pitch = pitchHz;
  f.peakLevel = base;
  f.residualLevel = base - 10.0f;
  f.waveformLevel = base + 10.0f;
}

std::unique_ptr<AnalysisFrame> Between(const AnalysisFrame& a, const AnalysisFrame& b, float t,
                                       uint32_t maskLow = kAll, float timeScale = 1.0f) {
  auto out = std::make_unique<AnalysisFrame>();
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void. After
  // a failure the caller still gets a frame, though perhaps an incomplete one.
  EXPECT_EQ(InterpolateFrames(a, b, *out, maskLow, kAll, t, 3, 22050, 128, timeScale, 0, 0), ChunkResult::kOk);
  return out;
}

TEST(FrameInterpolation, TheEndsReproduceEachFrameAndAPeakOnlyInBEntersFortyDbDown) {
  AnalysisFrame a;
  AnalysisFrame b;
  Fill(a, 2, -10.0f, 200.0f);
  Fill(b, 3, -20.0f, 300.0f);
  a.time = 1.0;
  b.time = 2.0;
  struct Case {
    float t;
    // A reference, so a Case must not outlive the frames it was made from.
    const AnalysisFrame& expected;
    float thirdPeak;  // B's third peak, faded by (1 - t) 40 dB
  };
  // B's third peak is -20 - 6 = -26 dB. It therefore enters at -66 dB for t = 0 and reaches its
  // own level at t = 1.
  for (const Case& c : {Case{0.0f, a, b.peakMagnitudes[2] - 40.0f}, Case{1.0f, b, b.peakMagnitudes[2]}}) {
    const auto out = Between(a, b, c.t);
    SCOPED_TRACE(c.t);
    // The result has as many peaks as the longer frame, so that a peak found in one frame alone
    // can fade instead of vanishing.
    ASSERT_EQ(out->peakCount, 3);
    EXPECT_DOUBLE_EQ(out->time, c.expected.time);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(out->peakFrequencies[i], c.expected.peakFrequencies[i], 1e-3);
      EXPECT_NEAR(out->peakMagnitudes[i], c.expected.peakMagnitudes[i], 1e-5);
    }
    // Phase 1 on the circle; phase 0 is always the smaller of the two.
    EXPECT_NEAR(out->peakPhases[1], c.expected.peakPhases[1], 1e-6);
    // Phase 0 does not depend on t: with 0.4 in A and 0.3 in B it is 0.3 at both ends, so it
    // cannot be compared with c.expected.
    EXPECT_FLOAT_EQ(out->peakPhases[0], std::min(a.peakPhases[0], b.peakPhases[0]));
    EXPECT_FLOAT_EQ(out->peakMagnitudes[2], c.thirdPeak);
    // Only the level of an unpaired peak fades. Its frequency is taken over as it is, since there
    // is nothing to glide from.
    EXPECT_FLOAT_EQ(out->peakFrequencies[2], b.peakFrequencies[2]);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(out->residualMagnitudes[i], c.expected.residualMagnitudes[i], 1e-5);
    // Looser than the levels, because the pitch passes through a logarithm and back.
    EXPECT_NEAR(out->pitch, c.expected.pitch, 1e-3);
    EXPECT_FLOAT_EQ(out->peakLevel, c.expected.peakLevel);
    EXPECT_FLOAT_EQ(out->residualLevel, c.expected.residualLevel);
    EXPECT_FLOAT_EQ(out->waveformLevel, c.expected.waveformLevel);
  }
}

TEST(FrameInterpolation, PitchesMeetOnTheCentsScale) {
  AnalysisFrame a;
  AnalysisFrame b;
  Fill(a, 1, 0.0f, 220.0f);
  Fill(b, 1, 0.0f, 440.0f);
  // The pitches are 1200 cents apart, so half way is 600 cents above 220 Hz, that is 220 *
  // sqrt(2).
  EXPECT_NEAR(Between(a, b, 0.5f)->pitch, std::sqrt(220.0 * 440.0), 0.01);  // 311.13 Hz, not 330
  // A missing pitch on one side gives the other's.
  a.pitch = 0.0f;
  // A pitch of 0 counts as missing. Mixing it in would pull the result toward 0, so B's pitch is
  // used whole, whatever t is.
  EXPECT_FLOAT_EQ(Between(a, b, 0.25f)->pitch, 440.0f);
  // A in cents: the result stays in cents->
  a.pitch = -1200.0f;
  a.contentMask |= FC::PitchInCents;
  // B is still in Hz and is converted to cents before the two are mixed. The result of -600, half
  // of A's -1200, shows that 440 Hz stands for 0 cents.
  const auto cents = Between(a, b, 0.5f);
  EXPECT_TRUE(cents->Has(FC::PitchInCents));
  EXPECT_NEAR(cents->pitch, -600.0f, 1e-3);
}

TEST(FrameInterpolation, PhasesWrapAcrossTheTurnAndTheFirstIsTheSmaller) {
  AnalysisFrame a;
  AnalysisFrame b;
  Fill(a, 2, 0.0f, 100.0f);
  Fill(b, 2, 0.0f, 100.0f);
  a.peakPhases[0] = 3.0f;
  b.peakPhases[0] = 1.0f;
  a.peakPhases[1] = 0.1f;
  b.peakPhases[1] = 6.2f;
  // 3.0 and 1.0 give 1.0 at every t. A mix would start at 3.0 and move toward 1.0.
  for (float t : {0.0f, 0.5f, 0.9f}) EXPECT_FLOAT_EQ(Between(a, b, t)->peakPhases[0], 1.0f);
  // Half way from 0.1 to 6.2 the short way round lies just above 0, not near pi.
  const double expected = 0.1 + (6.2 - kTwoPi - 0.1) * 0.5;
  // The step from 0.1 to 6.2 is taken as -0.183 instead of +6.1, so half of it ends at about
  // 0.008.
  const float half = Between(a, b, 0.5f)->peakPhases[1];
  EXPECT_NEAR(half, expected < 0.0 ? expected + kTwoPi : expected, 1e-5);
  EXPECT_TRUE(half < 0.1f || half > 6.2f);
  // Past the turn the result is brought back into [0, 2 pi).
  const float wrapped = Between(a, b, 0.9f)->peakPhases[1];
  // 0.1 - 0.165 = -0.065 lies below the range, and adding a full turn gives about 6.218.
  EXPECT_NEAR(wrapped, 0.1 + (6.2 - kTwoPi - 0.1) * 0.9 + kTwoPi, 1e-5);
}

TEST(FrameInterpolation, MissingFrequenciesSwitchAtTheMiddle) {
  AnalysisFrame a;
  AnalysisFrame b;
  Fill(a, 1, 0.0f, 100.0f);
  Fill(b, 1, 0.0f, 150.0f);
  a.peakFrequencies[0] = 0.0f;
  struct Case {
    float t, expected;
  };
  // A frequency of 0 means missing, so there is no glide: up to and including t = 0.5 the result
  // is A's 0, and after that B's 150. Mixing would give frequencies that neither frame has.
  for (const Case& c : {Case{0.25f, 0.0f}, Case{0.5f, 0.0f}, Case{0.75f, 150.0f}})
    EXPECT_FLOAT_EQ(Between(a, b, c.t)->peakFrequencies[0], c.expected) << c.t;
}

TEST(FrameInterpolation, ResidualPhasesOfOneFrameLeaveAtTheMiddle) {
  AnalysisFrame a;
  AnalysisFrame b;
  Fill(a, 1, 0.0f, 100.0f);
  Fill(b, 1, 0.0f, 100.0f);
  // Frees only the phases. B keeps its residual magnitudes, which the last check in the loop
  // relies on.
  b.FreeContent(LowWord(FC::ResidualPhases), 0, 0);
  const auto early = Between(a, b, 0.4f);
  ASSERT_TRUE(early->Has(FC::ResidualPhases));
  // Copied from A without any mixing, although t is already 0.4.
  for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(early->residualPhases[i], a.residualPhases[i]);
  // Here t = 0.5 already belongs to B, unlike the switch of a missing peak frequency, where 0.5
  // still gives A.
  for (float t : {0.5f, 0.8f}) {
    const auto late = Between(a, b, t);
    EXPECT_FALSE(late->Has(FC::ResidualPhases)) << t;
    EXPECT_TRUE(late->Has(FC::ResidualMagnitudes));
  }
  // Both frames: phases from the nearer one.
  Fill(b, 1, 50.0f, 100.0f);
  // The base of 50 moves B's phases by 0.5, to 0.8 against A's 0.3 at index 2, so it is clear
  // which frame was copied.
  EXPECT_FLOAT_EQ(Between(a, b, 0.49f)->residualPhases[2], a.residualPhases[2]);
  EXPECT_FLOAT_EQ(Between(a, b, 0.5f)->residualPhases[2], b.residualPhases[2]);
}

TEST(FrameInterpolation, TheBandBlockAndsItsWordAndLeavesTheLastValue) {
  AnalysisFrame a;
  AnalysisFrame b;
  for (AnalysisFrame* f : {&a, &b}) {
    ASSERT_EQ(f->EnsureFeatureBlock(1), ChunkResult::kOk);
    // Values are numbered from 1. A holds v and B holds 3v, so a proper halfway mix gives 2v at
    // each index.
    for (int32_t v = 1; v <= FeatureBlock::kLastValue; ++v) f->featureBlock->Value(v) = (f == &a ? 1.0f : 3.0f) * v;
  }
  a.featureBlock->setMask = 0b1100;
  b.featureBlock->setMask = 0b0110;
  const auto out = Between(a, b, 0.5f);
  ASSERT_TRUE(out->Has(FC::FeatureBlock));
  // 1100 and 0110 share only bit 2. A bit set in one frame alone is dropped, since only one side
  // has content for it.
  EXPECT_EQ(out->featureBlock->setMask, 0b0100u);
  EXPECT_FLOAT_EQ(out->featureBlock->Value(1), 2.0f);
  EXPECT_FLOAT_EQ(out->featureBlock->Value(136), 272.0f);
  // The inputs are 137 and 411, so a mix would give 274. The 0 shows that the loop over the values
  // stops one short of the last.
  EXPECT_FLOAT_EQ(out->featureBlock->Value(137), 0.0f);  // word 137: not written
}

TEST(FrameInterpolation, TheNearerWaveformIsResampledByTheTimeScale) {
  AnalysisFrame a;
  AnalysisFrame b;
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Waveform);
  s.waveformCount = 100;
  ASSERT_EQ(a.AllocContent(s, 1), ChunkResult::kOk);
  // The lengths 100 and 10 differ so much that the count of the result tells which frame's
  // waveform was used.
  s.waveformCount = 10;
  ASSERT_EQ(b.AllocContent(s, 1), ChunkResult::kOk);
  // On a ramp of 10 per sample, an output value divided by 10 is the source position it was read
  // from.
  for (int32_t i = 0; i < 100; ++i) a.waveform[i] = static_cast<int16_t>(10 * i);
  struct Case {
    float scale;
    int32_t count;
    int16_t at3;
    int16_t last;
  };
  // 0.5: sample k at k/2 between neighbours (the last repeats); 2.0: every second sample.
  for (const Case& c : {Case{1.0f, 100, 30, 990}, Case{0.5f, 200, 15, 990}, Case{2.0f, 50, 60, 980}}) {
    // t = 0.2 keeps A the nearer frame. At scale 0.5, output 3 reads position 1.5 and gives 15; at
    // scale 2.0 it reads position 6 and gives 60.
    const auto out = Between(a, b, 0.2f, kAll, c.scale);
    SCOPED_TRACE(c.scale);
    ASSERT_EQ(out->waveformCount, c.count);
    // The vector may be longer than waveformCount, so the count, not the vector's size, marks the
    // end of the waveform.
    ASSERT_GE(static_cast<int32_t>(out->waveform.size()), c.count);
    EXPECT_EQ(out->waveform[3], c.at3);
    // At scale 0.5 the last output reads position 99.5, which has no right neighbour, so it takes
    // sample 99. At scale 2.0 the last position is 98.
    EXPECT_EQ(out->waveform[c.count - 1], c.last);
  }
  EXPECT_EQ(Between(a, b, 0.5f)->waveformCount, 10);  // B's block from the middle on
}

TEST(FrameInterpolation, ResonancesPairUpAndExtraOnesFade) {
  AnalysisFrame a;
  AnalysisFrame b;
  ASSERT_EQ(a.AllocResonances(0, 2, 1), ChunkResult::kOk);
  ASSERT_EQ(b.AllocResonances(0, 1, 1), ChunkResult::kOk);
  // The centres 500 and 2000 are two octaves apart, so the midpoint in cents is one octave up,
  // 1000, where a plain mean would give 1250. Gain and bandwidth are plain means.
  a.resonances[0][0]->Set(500.0, -10.0, 100.0);
  a.resonances[0][1]->Set(1500.0, -20.0, 200.0);
  b.resonances[0][0]->Set(2000.0, -30.0, 300.0);
  const auto out = Between(a, b, 0.5f);
  ASSERT_EQ(out->resonanceCount[0], 2);
  EXPECT_NEAR(out->resonances[0][0]->centreFrequency, 1000.0, 1e-3);  // cents midpoint
  EXPECT_NEAR(out->resonances[0][0]->gainDb, -20.0, 1e-9);
  EXPECT_NEAR(out->resonances[0][0]->bandwidth, 200.0, 1e-9);
  EXPECT_NEAR(out->resonances[0][1]->centreFrequency, 1500.0, 1e-9);
  // The extra resonance keeps its centre, and only its gain moves: -20 + 0.5 * (-100 + 20) = -60.
  EXPECT_NEAR(out->resonances[0][1]->gainDb, -60.0, 1e-9);  // -20 toward -100 by 0.5
}

TEST(FrameInterpolation, OnlyContentsTheMaskAsksForAreBuilt) {
  AnalysisFrame a;
  AnalysisFrame b;
  Fill(a, 2, 0.0f, 100.0f);
  Fill(b, 2, 0.0f, 200.0f);
  // A content is built only if the mask asks for it and a frame holds it. Pitch meets both
  // conditions, the peaks fail the first and the spectral shape fails the second.
  const auto out = Between(a, b, 0.5f, LowWord(FC::Pitch | FC::SpectralShape));
  EXPECT_TRUE(out->Has(FC::Pitch));
  EXPECT_FALSE(out->Has(FC::Peaks));
  EXPECT_FALSE(out->Has(FC::SpectralShape));  // held by neither frame
}

}  // namespace

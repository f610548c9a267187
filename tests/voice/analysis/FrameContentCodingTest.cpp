// Encoding and decoding of frame contents: the round trip of a voiced frame, each step's
// own cases, the EpR path of the decoding and the frequency warp.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameContentCoding.h"

namespace {

using FC = FrameContent;
using Step = FrameConversionStep;
// Envelope positions are frequencies divided by this scale: 11025 Hz lies at 0.5 and 2205 Hz at
// 0.1.
constexpr float kScale = 22050.0f;

// A voiced frame: pitch 200 Hz, 12 harmonic peaks (one without magnitude), a residual and
// a waveform.
void VoicedFrame(AnalysisFrame& f, int32_t residualCount = 9) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Peaks | FC::ResidualMagnitudes | FC::Waveform | FC::Pitch);
  s.peakCount = 12;
  s.residualCount = residualCount;
  s.waveformCount = 4;
  // A failed ASSERT leaves only this helper, and the calling test goes on with a frame that was
  // not filled.
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  f.pitch = 200.0f;
  for (int32_t k = 0; k < 12; ++k) {
    // Each peak lies slightly off its harmonic, so the ratios to the pitch are not whole numbers
    // and a lost fraction would show. Peak 3 is at 801.5 Hz, a ratio of 4.0075.
    f.peakFrequencies[k] = 200.0f * (k + 1) + 0.5f * k;
    // 10000 is the mark for a peak without a magnitude. Real values here run from -10 to -43 dB.
    f.peakMagnitudes[k] = k == 5 ? 10000.0f : -10.0f - 3.0f * k;
    f.peakPhases[k] = 0.1f * k;
  }
  for (int32_t k = 0; k < residualCount; ++k) f.residualMagnitudes[k] = -40.0f - 2.0f * k;
  f.waveform = {1000, -3000, 500, -20};
}

TEST(FrameContentCoding, AVoicedFrameComesBackFromTheCompactForm) {
  AnalysisFrame f;
  VoicedFrame(f);
  AnalysisFrame original;
  // Encoding and decoding both change the frame in place, so the values to compare with have to be
  // copied first.
  f.CopyContent(original, 0xFFFFFFFF, 0xFFFFFFFF, 1);

  ASSERT_EQ(EncodeContent(f, Step::All, 0, kScale, false), ChunkResult::kOk);
  // The magnitudes are gone as arrays after encoding. What remains is a shape plus one level, and
  // decoding has to rebuild the peaks from these two.
  EXPECT_FALSE(f.Has(FC::PeakMagnitudes));
  EXPECT_FALSE(f.Has(FC::ResidualMagnitudes));
  EXPECT_TRUE(f.HasAll(FC::SpectralShape | FC::ResidualShape | FC::PeakLevel | FC::ResidualLevel |
                       FC::WaveformLevel | FC::PitchNormalised | FC::Pitch));
  EXPECT_NEAR(f.peakFrequencies[3], 3.0f + 1.5f / 200.0f + 1.0f, 1e-5);  // (800 + 1.5) / 200
  // The level is the mean absolute value: 4520 / 4 = 1130.
  EXPECT_EQ(f.waveformLevel, (1000 + 3000 + 500 + 20) / 4.0f);

  ASSERT_EQ(DecodeContent(f, Step::All, 0, 8, 0.0f, nullptr, kScale, kScale / 2, 0.0f, nullptr, 0.0f, false, false, 1),
            ChunkResult::kOk);
  for (int32_t k = 0; k < 12; ++k) {
    EXPECT_NEAR(f.peakFrequencies[k], original.peakFrequencies[k], 1e-3) << k;
    // Peak 5 went in with the 10000 mark and comes back with a value read from the shape, so it
    // cannot equal the original. Its neighbours at -22 and -28 dB put it near -25.
    if (k != 5) {
      EXPECT_NEAR(f.peakMagnitudes[k], original.peakMagnitudes[k], 1e-3) << k;
    }
  }
  // The peak without a magnitude reads the shape between its neighbours.
  EXPECT_NEAR(f.peakMagnitudes[5], (original.peakMagnitudes[4] + original.peakMagnitudes[6]) / 2, 0.2);
  ASSERT_EQ(f.residualCount, 9);
  for (int32_t k = 0; k < 9; ++k) EXPECT_NEAR(f.residualMagnitudes[k], original.residualMagnitudes[k], 1e-3) << k;
  // The levels are used up in decoding and their bits cleared, so that a second decoding would not
  // apply them again.
  EXPECT_FALSE(f.Has(FC::Pitch | FC::PeakLevel | FC::ResidualLevel | FC::WaveformLevel));
  EXPECT_TRUE(f.Has(FC::PitchNormalised));
  // The waveform was scaled by its level on the way back.
  EXPECT_EQ(f.waveform[0], static_cast<int16_t>(static_cast<int32_t>(1000 * 1130.0) & 0xFFFF));
}

TEST(FrameContentCoding, ThePeakLevelIsTheMeanAmplitudeOverTheScale) {
  AnalysisFrame f;
  f.AllocPeaks(1, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
  // The pitch is a plain field and needs no allocation, so setting its bit by hand is enough.
  f.contentMask |= FC::Pitch;
  f.pitch = 100.0f;
  f.peakFrequencies[0] = 1000.0f;
  f.peakMagnitudes[0] = -20.0f;
  // A triangle has half its height as mean, whatever the position of the peak: amplitude 0.1
  // becomes 0.05, or -26.02 dB.
  ASSERT_EQ(EncodeContent(f, Step::PeakLevel, 0, kScale, false), ChunkResult::kOk);
  // A triangle from (0, 0) up to the peak and a triangle down to the scale: half the peak.
  EXPECT_NEAR(f.peakLevel, -20.0 + 20.0 * std::log10(0.5), 1e-4);
  // The level is subtracted from each magnitude, so the stored value is relative: -20 + 26.02 =
  // 6.02 dB.
  EXPECT_NEAR(f.peakMagnitudes[0], -20.0f - f.peakLevel, 1e-5);

  // Without pitch: the mean of a linear curve through (f / scale, amplitude).
  AnalysisFrame g;
  g.AllocPeaks(1, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
  // 11025 Hz is position 0.5 of the scale.
  g.peakFrequencies[0] = 11025.0f;
  g.peakMagnitudes[0] = -20.0f;
  ASSERT_EQ(EncodeContent(g, Step::PeakLevel, 0, kScale, false), ChunkResult::kOk);
  EXPECT_NEAR(g.peakLevel, -20.0 + 20.0 * std::log10(0.5), 1e-4);

  // No valid peak: level -FLT_MAX, magnitudes untouched.
  AnalysisFrame h;
  // AllocPeaks leaves the magnitudes at the 10000 mark, so this frame has peaks but no usable
  // magnitude.
  h.AllocPeaks(2, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
  ASSERT_EQ(EncodeContent(h, Step::PeakLevel, 0, kScale, false), ChunkResult::kOk);
  EXPECT_EQ(h.peakLevel, -FLT_MAX);
  EXPECT_EQ(h.peakMagnitudes[0], 10000.0f);
  // The bit is set even without a valid peak, so the bit alone does not tell a reader that the
  // level is usable; -FLT_MAX has to be tested for.
  EXPECT_TRUE(h.Has(FC::PeakLevel));
}

TEST(FrameContentCoding, AShapeOfNoMagnitudesHasItsTwoEndPoints) {
  AnalysisFrame f;
  f.AllocPeaks(3, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
  // The frequencies are valid and only the magnitudes are missing, so it is the magnitudes that
  // decide whether a peak gives a point of the shape.
  f.peakFrequencies = {100.0f, 200.0f, 300.0f};
  ASSERT_EQ(EncodeContent(f, Step::ShapeFromPeaks, 0, kScale, false), ChunkResult::kOk);
  ASSERT_TRUE(f.Has(FC::SpectralShape));
  ASSERT_EQ(f.spectralShape->GetCount(), 2);
  EXPECT_EQ(f.spectralShape->GetPointValue(0), -53.0f);
  EXPECT_EQ(f.spectralShape->GetPointValue(1), -56.0f);
  EXPECT_FALSE(f.Has(FC::PeakMagnitudes));
}

TEST(FrameContentCoding, FrequenciesThatAreAlreadyRatiosStayAsTheyAre) {
  AnalysisFrame f;
  f.AllocPeaks(3, LowWord(FC::PeakFrequencies), 0, 1);
  f.contentMask |= FC::Pitch;
  f.pitch = 150.0f;
  f.peakFrequencies = {0.0f, 2.0f, 3.0f};
  ASSERT_EQ(EncodeContent(f, Step::HarmonicFrequencies, 0, kScale, false), ChunkResult::kOk);
  // Dividing again by 150 would turn 2 into 0.0133. The step has to recognise ratios, and the zero
  // of a missing peak must stay zero as well.
  EXPECT_EQ(f.peakFrequencies, (std::vector<float>{0.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(f.HasAll(FC::Pitch | FC::PitchNormalised));
  // Without pitch the frequencies stay and only the pitch-normalised bit is set.
  AnalysisFrame g;
  g.AllocPeaks(1, LowWord(FC::PeakFrequencies), 0, 1);
  g.peakFrequencies[0] = 440.0f;
  EncodeContent(g, Step::HarmonicFrequencies, 0, kScale, false);
  EXPECT_EQ(g.peakFrequencies[0], 440.0f);
  // The mask is cut to the two pitch bits, so this checks at once that one is set and the other is
  // not.
  EXPECT_EQ(g.contentMask & (FC::Pitch | FC::PitchNormalised), FC::PitchNormalised);
}

TEST(FrameContentCoding, HarmonicsFillMissingPeaksAndSnapping) {
  AnalysisFrame f;
  f.AllocPeaks(3, LowWord(FC::Peaks), 0, 1);
  f.contentMask |= FC::Pitch;
  f.pitch = 100.0f;
  // Ratios to the pitch, with the second peak missing. Decoding multiplies by 100, puts the gap at
  // its harmonic, 200 Hz, and appends peaks up to harmonicCount.
  f.peakFrequencies = {1.0f, 0.0f, 3.0f};
  PeakFillSettings fill;
  fill.harmonicCount = 6;
  ASSERT_EQ(
      DecodeContent(f, Step::HarmonicFrequencies, 0, 0, 0.0f, &fill, kScale, 11025.0f, 0, nullptr, 0, false, false, 1),
      ChunkResult::kOk);
  ASSERT_EQ(f.peakCount, 6);
  EXPECT_EQ(f.peakFrequencies, (std::vector<float>{100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f}));
  EXPECT_FALSE(f.Has(FC::PeakPhases));
  EXPECT_FALSE(f.Has(FC::Pitch));
  // An appended peak has magnitude 0, not the 10000 mark, so later code sees it as a peak with a
  // value.
  EXPECT_EQ(f.peakMagnitudes[5], 0.0f);

  // Snap values other than 1 change nothing; 1 makes every frequency its harmonic number.
  for (float snap : {0.5f, 0.0f, 1.0f}) {
    // A fresh frame for each snap value, because decoding replaces the ratios by Hz and clears the
    // pitch bit.
    AnalysisFrame g;
    g.AllocPeaks(3, LowWord(FC::PeakFrequencies), 0, 1);
    g.contentMask |= FC::Pitch;
    g.pitch = 100.0f;
    g.peakFrequencies = {1.02f, 0.0f, 2.97f};
    DecodeContent(g, Step::HarmonicFrequencies, 0, 0, snap, nullptr, kScale, 11025.0f, 0, nullptr, 0, false, false, 1);
    if (snap == 1.0f) {
      // 1.02 and 2.97 round to 1 and 3. The missing peak stays 0 here because no fill settings are
      // passed; snapping alone does not fill gaps.
      EXPECT_EQ(g.peakFrequencies, (std::vector<float>{100.0f, 0.0f, 300.0f}));
    } else {
      EXPECT_NEAR(g.peakFrequencies[0], 102.0f, 1e-4);
      EXPECT_NEAR(g.peakFrequencies[2], 297.0f, 1e-4);
    }
  }

  // Without frequencies the harmonics are made from the pitch, up to the model limit.
  AnalysisFrame h;
  h.contentMask = FC::Pitch;
  h.pitch = 3000.0f;
  // Ten harmonics are asked for, but the fourth would be 12000 Hz, above the limit of 11025, so
  // only three are made.
  fill.harmonicCount = 10;
  ASSERT_EQ(
      DecodeContent(h, Step::HarmonicFrequencies, 0, 0, 0.0f, &fill, kScale, 11025.0f, 0, nullptr, 0, false, false, 1),
      ChunkResult::kOk);
  EXPECT_EQ(h.peakFrequencies, (std::vector<float>{3000.0f, 6000.0f, 9000.0f}));
}

TEST(FrameContentCoding, TheWaveformLevelScalesTheSamplesOnDecoding) {
  AnalysisFrame f;
  f.AllocContent({LowWord(FC::Waveform), 0, 0, 0, 3}, 1);
  f.waveform = {2, -4, 3};
  ASSERT_EQ(EncodeContent(f, Step::WaveformLevel, 0, kScale, false), ChunkResult::kOk);
  // (2 + 4 + 3) / 3 = 3. Encoding stores this level and leaves the samples as they were, so
  // decoding gives 2 * 3, -4 * 3 and 3 * 3.
  EXPECT_EQ(f.waveformLevel, 3.0f);
  ASSERT_EQ(DecodeContent(f, Step::WaveformLevel, 0, 0, 0, nullptr, kScale, kScale, 0, nullptr, 0, false, false, 1),
            ChunkResult::kOk);
  EXPECT_EQ(f.waveform, (std::vector<int16_t>{6, -12, 9}));
  EXPECT_FALSE(f.Has(FC::WaveformLevel));
}

TEST(FrameContentCoding, TheEpRPathReadsTheModelAndLeavesTheLevelOut) {
  AnalysisFrame f;
  VoicedFrame(f);
  // Only these two steps run, so the frequencies stay in Hz while the magnitudes are held as shape
  // and level. The model values added next then compete with that shape.
  EncodeContent(f, Step::PeakLevel | Step::ShapeFromPeaks, 0, kScale, false);
  f.AllocResonances(0, 1, 1);
  f.resonances[0][0]->Set(1000.0, -10.0, 200.0);
  // With this bit set, decoding takes the magnitudes from the model even though a spectral shape
  // is there too. The shape is still freed.
  f.contentMask |= FC::Excitation0;
  f.excitationGain[0] = -20.0f;
  f.excitationSlopeDepth[0] = 30.0f;
  f.excitationSlope[0] = -0.0003f;
  ASSERT_EQ(DecodeContent(f, Step::All, 0, 8, 0, nullptr, kScale, 11025.0f, 0, nullptr, 0, false, false, 1),
            ChunkResult::kOk);
  EXPECT_FALSE(f.Has(FC::SpectralShape));
  EXPECT_TRUE(f.Has(FC::PeakLevel));  // not added back
  for (int32_t k = 0; k < 12; ++k) {
    float level = 0.0f;
    float phase = 0.0f;
    // The reference is evaluated at the decoded frequency and with the limit that was passed to
    // DecodeContent. Both have to match for the levels to agree.
    EprResponseAt(f, f.peakFrequencies[k], 11025.0f, level, phase, 0, nullptr);
    EXPECT_FLOAT_EQ(f.peakMagnitudes[k], level) << k;
  }
  // A peak past the model limit gets no magnitude.
  AnalysisFrame g;
  g.AllocPeaks(1, LowWord(FC::PeakFrequencies), 0, 1);
  // 12000 Hz is above the limit of 11025, so the magnitude keeps its 10000 mark.
  g.peakFrequencies[0] = 12000.0f;
  g.contentMask |= FC::Excitation0;
  DecodeContent(g, Step::ShapeFromPeaks, 0, 0, 0, nullptr, kScale, 11025.0f, 0, nullptr, 0, false, false, 1);
  EXPECT_EQ(g.peakMagnitudes[0], 10000.0f);
}

TEST(FrameContentCoding, TheShapePathFallsBelowItsFirstPointAndFollowsTheTail) {
  AnalysisFrame f;
  FrameContentSizes s;
  s.maskLow = LowWord(FC::SpectralShape | FC::PeakFrequencies);
  s.peakCount = 4;
  f.AllocContent(s, 1);
  Envelope& shape = *f.spectralShape;
  shape.SetValue(0.0, -60.0f);
  shape.SetValue(0.1, -20.0f);
  shape.SetValue(0.5, -40.0f);
  shape.SetValue(1.0, -70.0f);
  // On the scale these are positions 0.05, 0.2 and about 0.544: one below the first inner point,
  // one between the inner points and one in the tail. The last peak has no frequency.
  f.peakFrequencies = {1102.5f, 4410.0f, 12000.0f, 0.0f};
  PeakFillSettings fill;
  fill.tailSlope = -0.01f;
  fill.tailOffset = 2.0f;
  // The limit passed is the full scale, not half of it, so that the peak at 12000 Hz is still
  // processed.
  ASSERT_EQ(DecodeContent(f, Step::ShapeFromPeaks, 0, 0, 0, &fill, kScale, kScale, 0, nullptr, 0, false, false, 1),
            ChunkResult::kOk);
  // F1 = 2205 Hz (point 1), F2 = 11025 Hz (the point before last).
  EXPECT_NEAR(f.peakMagnitudes[0], -20.0 - 15.0 * (2205.0 - 1102.5) / 2205.0, 1e-4);
  // A quarter of the way from -20 to -40 gives -25 dB. The peak before it does not follow the line
  // to the -60 point; it drops from -20 at 15 dB per 2205 Hz, which gives -27.5.
  EXPECT_NEAR(f.peakMagnitudes[1], -20.0 + (-40.0 + 20.0) * (0.2 - 0.1) / 0.4, 1e-4);
  // 975 Hz past F2 at -0.01 dB per Hz is -9.75, so the sum is -47.75 dB. The shape's last point at
  // -70 plays no part.
  EXPECT_NEAR(f.peakMagnitudes[2], (12000.0 - 11025.0) * -0.01 - 40.0 + 2.0, 1e-3);
  EXPECT_EQ(f.peakMagnitudes[3], 10000.0f);
  EXPECT_FALSE(f.Has(FC::SpectralShape));
}

TEST(FrequencyWarp, MovesTheSourceBandOntoTheTarget) {
  // The curve maps the position within the source band, 0 to 1, to the position within the target
  // band. The identity keeps the warp inside the band linear, so the results can be worked out by
  // hand.
  Envelope identity;
  identity.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0, 1, 0, 2,
                     false, false);
  identity.SetValue(0.0, 0.0f);
  identity.SetValue(1.0, 1.0f);
  FrequencyWarp warp;
  warp.sourceCentre = 1000.0f;
  warp.sourceWidth = 400.0f;
  warp.targetCentre = 1500.0f;
  warp.targetWidth = 800.0f;
  warp.bandCurve = &identity;
  // Inside: 800..1200 onto 1100..1900.
  EXPECT_NEAR(WarpFrequency(warp, 1000.0, 0.0, 11025.0), 1500.0, 1e-9);
  // 900 is a quarter of the way through 800..1200, and a quarter of 1100..1900 is 1300.
  EXPECT_NEAR(WarpFrequency(warp, 900.0, 0.0, 11025.0), 1300.0, 1e-9);
  // Below, stretched from the lower anchor: 0..800 onto 0..1100.
  EXPECT_NEAR(WarpFrequency(warp, 400.0, 0.0, 11025.0), 1100.0 + (400.0 - 800.0) * 1100.0 / 800.0, 1e-9);
  // Above, stretched to the upper anchor; at or past it unchanged.
  EXPECT_NEAR(WarpFrequency(warp, 5000.0, 0.0, 11025.0),
              1900.0 + (5000.0 - 1200.0) * (11025.0 - 1900.0) / (11025.0 - 1200.0), 1e-9);
  // Compared exactly, because at the upper anchor the input is returned without any arithmetic.
  EXPECT_EQ(WarpFrequency(warp, 11025.0, 0.0, 11025.0), 11025.0);
  // In shift mode each side moves with its band edge instead of being stretched: below by 1100 -
  // 800 = 300, above by 1900 - 1200 = 700.
  warp.shiftBelow = warp.shiftAbove = 1;
  EXPECT_NEAR(WarpFrequency(warp, 400.0, 0.0, 11025.0), 700.0, 1e-9);
  EXPECT_NEAR(WarpFrequency(warp, 5000.0, 0.0, 11025.0), 5700.0, 1e-9);
}

}  // namespace

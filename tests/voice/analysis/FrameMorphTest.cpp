// The two-frame morph: each aspect against the closed forms of its rule (octave-corrected
// pitch, one-sided peaks fading 40 dB or scaling, harmonic numbers as the start of a peak
// only one frame holds, the residual's index map, the waveform ratio, the level tilt).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/analysis/FrameContentCoding.h"
#include "voice/analysis/FrameMorph.h"
#include "voice/model/AnalysisFrame.h"

namespace {

using FC = FrameContent;

void Alloc(AnalysisFrame& f, FrameContentMask mask, int32_t peaks = 0, int32_t residual = 0, int32_t waveform = 0) {
  FrameContentSizes s;
  s.maskLow = LowWord(mask);
  s.peakCount = peaks;
  s.residualCount = residual;
  s.waveformCount = waveform;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
}

MorphSettings Settings() {
  MorphSettings s;
  s.shapeScale = 22050.0f;
  s.modelLimit = 22050.0f;
  s.residualSize = 64;
  s.harmonicSnap = 0.0f;
  return s;
}

TEST(FrameMorph, PitchMovesByTheFactorAfterTheOctaveCorrection) {
  struct Case {
    uint8_t octaveMode;
    float a, b, factor, expected;
  };
  const Case cases[] = {
      {1, 100.0f, 210.0f, 0.5f, 102.5f},  // B halved to 105 first
      {0, 100.0f, 210.0f, 0.5f, 155.0f},  // no correction
      {2, 100.0f, 210.0f, 0.5f, 205.0f},  // A doubled to 200 first
      {1, 210.0f, 100.0f, 0.5f, 205.0f},  // B doubled to 200
      {1, 100.0f, 140.0f, 0.25f, 110.0f},  // within the step: no correction
  };
  for (const Case& c : cases) {
    AnalysisFrame a;
    AnalysisFrame b;
    Alloc(a, FC::Pitch);
    Alloc(b, FC::Pitch);
    a.pitch = c.a;
    b.pitch = c.b;
    MorphSettings s = Settings();
    s.octaveMode = c.octaveMode;
    s.pitchFactor = c.factor;
    EXPECT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
    EXPECT_FLOAT_EQ(a.pitch, c.expected) << "octave mode " << int(c.octaveMode) << " from " << c.a;
  }
}

// Peaks in absolute dB (no peak level content): a peak one frame holds fades 40 dB towards
// the side that lacks it; unset stays unset; the longer frame's extra peaks come along.
TEST(FrameMorph, AbsoluteMagnitudesFadeOneSidedPeaksFortyDecibels) {
  AnalysisFrame a;
  AnalysisFrame b;
  Alloc(a, FC::Peaks, 3);
  Alloc(b, FC::Peaks, 5);
  const float ma[] = {-10.0f, kUnsetValue, -30.0f};
  const float mb[] = {-20.0f, -25.0f, kUnsetValue, kUnsetValue, -50.0f};
  for (int i = 0; i < 3; ++i) {
    a.peakMagnitudes[i] = ma[i];
    a.peakFrequencies[i] = 100.0f * (i + 1);
    a.peakPhases[i] = 0.1f * i;
  }
  for (int i = 0; i < 5; ++i) {
    b.peakMagnitudes[i] = mb[i];
    b.peakFrequencies[i] = 110.0f * (i + 1);
    b.peakPhases[i] = 1.0f + 0.1f * i;
  }
  MorphSettings s = Settings();
  s.levelFactor = 0.25f;
  s.frequencyFactor = 0.5f;
  ASSERT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
  ASSERT_EQ(a.peakCount, 5);
  const float w = 0.25f;
  EXPECT_FLOAT_EQ(a.peakMagnitudes[0], -10.0f + (-20.0f + 10.0f) * w);
  EXPECT_FLOAT_EQ(a.peakMagnitudes[1], -25.0f - (1.0f - w) * 40.0f);  // only B
  EXPECT_FLOAT_EQ(a.peakMagnitudes[2], -30.0f - w * 40.0f);           // only A
  EXPECT_EQ(a.peakMagnitudes[3], kUnsetValue);                        // neither
  EXPECT_FLOAT_EQ(a.peakMagnitudes[4], -50.0f - (1.0f - w) * 40.0f);  // B's extra peak
  EXPECT_FLOAT_EQ(a.peakFrequencies[1], 0.5f * (200.0f + 220.0f));
  EXPECT_FLOAT_EQ(a.peakFrequencies[4], 550.0f);
  EXPECT_FLOAT_EQ(a.peakPhases[2], 0.2f + (1.2f - 0.2f) * 0.5f);
  EXPECT_FLOAT_EQ(a.peakPhases[4], 1.4f);
}

// With peak level content the magnitudes are relative: a one-sided peak scales by the weight.
TEST(FrameMorph, RelativeMagnitudesScaleOneSidedPeaks) {
  AnalysisFrame a;
  AnalysisFrame b;
  Alloc(a, FC::PeakMagnitudes | FC::PeakLevel, 3);
  Alloc(b, FC::PeakMagnitudes, 2);
  a.peakMagnitudes = {-6.0f, kUnsetValue, -12.0f};
  b.peakMagnitudes = {-2.0f, -4.0f};
  a.peakLevel = -20.0f;
  MorphSettings s = Settings();
  s.levelFactor = 0.75f;
  ASSERT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
  // Peak level content is A's alone: both are decoded first, so A's level is added in.
  EXPECT_FALSE(a.Has(FC::PeakLevel));
  const float w = 0.75f;
  EXPECT_FLOAT_EQ(a.peakMagnitudes[0], -26.0f + (-2.0f + 26.0f) * w);
  EXPECT_FLOAT_EQ(a.peakMagnitudes[1], -4.0f - (1.0f - w) * 40.0f);
  EXPECT_FLOAT_EQ(a.peakMagnitudes[2], -32.0f - w * 40.0f);

  // Both holding the level: relative values, scaled when one-sided.
  AnalysisFrame c;
  AnalysisFrame d;
  Alloc(c, FC::PeakMagnitudes | FC::PeakLevel, 3);
  Alloc(d, FC::PeakMagnitudes | FC::PeakLevel | FC::Pitch, 2);
  c.peakMagnitudes = {-6.0f, kUnsetValue, -12.0f};
  d.peakMagnitudes = {-2.0f, -4.0f};
  c.peakLevel = -20.0f;
  d.peakLevel = -10.0f;
  ASSERT_EQ(MorphToward(c, d, s), ChunkResult::kOk);
  // The pitch check fails (only D holds one): everything is decoded to absolute dB first.
  EXPECT_FLOAT_EQ(c.peakMagnitudes[0], -26.0f + (-12.0f + 26.0f) * w);
}

TEST(FrameMorph, APeakOnlyOneFrameHoldsMovesFromOrToItsHarmonicNumber) {
  for (const float factor : {0.0f, 0.4f, 1.0f}) {
    AnalysisFrame a;
    AnalysisFrame b;
    Alloc(a, FC::PeakFrequencies | FC::Pitch, 2);
    Alloc(b, FC::PeakFrequencies | FC::Pitch, 3);
    a.pitch = b.pitch = 200.0f;
    a.peakFrequencies = {1.0f, 0.0f};
    b.peakFrequencies = {1.02f, 1.96f, 3.1f};
    MorphSettings s = Settings();
    s.frequencyFactor = factor;
    s.pitchFactor = 0.0f;
    // The pitch is morphed, so the final decoding turns the multiples into Hz at 200 Hz.
    ASSERT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
    ASSERT_EQ(a.peakCount, 3);
    const float h2 = 2.0f + (1.96f - 2.0f) * factor;  // only B: B + (h - B)(1 - F)
    const float h3 = 3.0f + (3.1f - 3.0f) * factor;
    EXPECT_NEAR(a.peakFrequencies[0], 200.0f * (1.0f + 0.02f * factor), 1e-3f) << factor;
    EXPECT_NEAR(a.peakFrequencies[1], 200.0f * h2, 1e-3f) << factor;
    EXPECT_NEAR(a.peakFrequencies[2], 200.0f * h3, 1e-3f) << factor;
  }
}

TEST(FrameMorph, TheShorterResidualIsReadThroughTheIndexMap) {
  AnalysisFrame a;
  AnalysisFrame b;
  Alloc(a, FC::Residual, 0, 4);
  Alloc(b, FC::Residual, 0, 7);
  for (int i = 0; i < 4; ++i) {
    a.residualMagnitudes[i] = -10.0f * i;
    a.residualPhases[i] = 0.5f * i;
  }
  for (int i = 0; i < 7; ++i) {
    b.residualMagnitudes[i] = -5.0f * i - 1.0f;
    b.residualPhases[i] = 3.0f + 0.1f * i;
  }
  for (const float choice : {0.2f, 0.5f}) {
    AnalysisFrame a2;
    a.CopyContent(a2, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    MorphSettings s = Settings();
    s.residualFactor = 0.5f;
    s.residualPhaseChoice = choice;
    ASSERT_EQ(MorphToward(a2, b, s), ChunkResult::kOk);
    ASSERT_EQ(a2.residualCount, 7);
    for (int i = 0; i < 7; ++i) {
      const int j = i * 3 / 6;  // trunc(i (4 - 1) / (7 - 1))
      EXPECT_FLOAT_EQ(a2.residualMagnitudes[i], a.residualMagnitudes[j] + (b.residualMagnitudes[i] - a.residualMagnitudes[j]) * 0.5f) << i;
      EXPECT_FLOAT_EQ(a2.residualPhases[i], choice >= 0.5f ? b.residualPhases[i] : a.residualPhases[j]) << i;
    }
  }
}

TEST(FrameMorph, WaveformLevelAloneRescalesTheSamplesByTheMorphedRatio) {
  AnalysisFrame a;
  AnalysisFrame b;
  Alloc(a, FC::Waveform | FC::WaveformLevel, 0, 0, 3);
  Alloc(b, FC::WaveformLevel);
  a.waveform = {1000, -2000, 3000};
  a.waveformLevel = 1000.0f;
  b.waveformLevel = 2000.0f;
  MorphSettings s = Settings();
  s.waveformLevelFactor = 0.5f;  // 1500: the samples grow by 1.5
  ASSERT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
  EXPECT_EQ(a.waveform, (std::vector<int16_t>{1500, -3000, 4500}));

  // Samples blended, the longer frame's extra samples scaled by the factor.
  AnalysisFrame c;
  AnalysisFrame d;
  Alloc(c, FC::Waveform, 0, 0, 2);
  Alloc(d, FC::Waveform, 0, 0, 4);
  c.waveform = {100, -100};
  d.waveform = {300, 101, 1001, -999};
  MorphSettings t = Settings();
  t.waveformFactor = 0.5f;
  ASSERT_EQ(MorphToward(c, d, t), ChunkResult::kOk);
  ASSERT_EQ(c.waveformCount, 4);
  EXPECT_EQ(std::vector<int16_t>(c.waveform.begin(), c.waveform.begin() + 4),
            (std::vector<int16_t>{200, 0, 500, -499}));
}

// A level rise of 6 dB with levelFactor 1 and shapeFactor below 0.5: -3 dB below the
// reference frequency fr, none at 6 fr, -3 dB from 11 fr, log10 ramps between.
TEST(FrameMorph, TheLevelTiltFollowsTheLevelChange) {
  AnalysisFrame a;
  AnalysisFrame b;
  const int n = 40;
  Alloc(a, FC::PeakMagnitudes | FC::PeakFrequencies | FC::Pitch | FC::PeakLevel, n);
  Alloc(b, FC::Pitch | FC::PeakLevel);
  for (int i = 0; i < n; ++i) {
    a.peakFrequencies[i] = static_cast<float>(i + 1);  // multiples of the pitch
    a.peakMagnitudes[i] = 0.0f;                         // never falling: fr = 0, raised to 250 Hz
  }
  a.pitch = b.pitch = 100.0f;
  a.peakLevel = -20.0f;
  b.peakLevel = -14.0f;
  MorphSettings s = Settings();
  s.levelFactor = 1.0f;
  s.shapeFactor = 0.0f;
  s.tiltEnabled = true;
  ASSERT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
  const double fr = 250.0;
  const double h = 3.0;
  const double slope = h / std::log10(6.0);
  for (int i = 0; i < n; ++i) {
    const double f = 100.0 * (i + 1);
    ASSERT_FLOAT_EQ(a.peakFrequencies[i], static_cast<float>(f));
    double expected = -14.0 - h;
    if (f >= fr && f < 6 * fr) expected += slope * std::log10(f / fr);
    if (f >= 6 * fr && f < 11 * fr) expected += slope * std::log10((12 * fr - f) / fr);
    EXPECT_NEAR(a.peakMagnitudes[i], expected, 1e-4) << f;
  }
  EXPECT_NEAR(a.peakMagnitudes[14], -14.0f, 1e-4f);  // 1500 Hz = 6 fr: unchanged
}

// A frame holding a spectral shape and one holding plain peaks share no model content: both
// are decoded to peaks first, then blended peak by peak.
TEST(FrameMorph, AShapeFrameMorphsWithAPlainPeakFrame) {
  AnalysisFrame a;
  AnalysisFrame b;
  Alloc(a, FC::PeakFrequencies | FC::SpectralShape, 3);
  Alloc(b, FC::PeakFrequencies | FC::PeakMagnitudes, 3);
  a.spectralShape->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f,
                             50.0f, 0.0f, 2, false, false);
  a.spectralShape->SetValue(0.0, -10.0f);
  a.spectralShape->SetValue(1.0, -30.0f);
  for (int i = 0; i < 3; ++i) {
    a.peakFrequencies[i] = b.peakFrequencies[i] = 1000.0f * (i + 1);
    b.peakMagnitudes[i] = -40.0f;
  }
  AnalysisFrame decoded;
  a.CopyContent(decoded, 0xFFFFFFFF, 0xFFFFFFFF, 0);
  MorphSettings s = Settings();
  s.levelFactor = 0.5f;
  DecodeContent(
      decoded,
      FrameConversionStep::ShapeFromPeaks | FrameConversionStep::PeakLevel | FrameConversionStep::HarmonicFrequencies,
      0, s.residualSize, s.harmonicSnap, nullptr, s.shapeScale, s.modelLimit, 0.0f, nullptr, 0.0f, false, true, 0);
  ASSERT_TRUE(decoded.Has(FC::PeakMagnitudes));
  ASSERT_EQ(MorphToward(a, b, s), ChunkResult::kOk);
  ASSERT_TRUE(a.Has(FC::PeakMagnitudes));
  for (int i = 0; i < 3; ++i) {
    const double x = 1000.0 * (i + 1) / 22050.0;
    EXPECT_NEAR(decoded.peakMagnitudes[i], -10.0 - 20.0 * x, 1e-3);  // the shape read at f
    EXPECT_FLOAT_EQ(a.peakMagnitudes[i], decoded.peakMagnitudes[i] + (-40.0f - decoded.peakMagnitudes[i]) * 0.5f);
  }
}

}  // namespace

// The envelope stage: which steps act for which parameters (untouched parameters leave a
// frame alone), the global values, the flattened envelope's closing, empty peak slots
// through every shaping, the tremolo running on from frame to frame, and the morph mode.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "voice/analysis/FrameMorph.h"
#include "voice/engine/EnvelopeStage.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterSet.h"

namespace {

using FC = FrameContent;
constexpr double kWhole = Envelope::kWholeEnvelope;

struct Rig {
  Rig() {
    set.Initialise();
    set.SetValue(SetParam::SampleRate, 44100.0f, 0.0);
    stage.Init(&set, 256);
    set.SetValue(SetParam::ContentSwitches, 0.0f, kWhole);  // no analysis switches
  }
  void Set(SetParam id, float v) { ASSERT_EQ(set.SetValue(id, v, kWhole), ParameterResult::kOk) << IdOf(id); }
  ParameterSet set;
  EnvelopeStage stage;
};

void MakeFrame(AnalysisFrame& f, int32_t peaks = 6) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::PeakMagnitudes | FC::PeakFrequencies | FC::Residual | FC::Pitch | FC::PeakLevel |
                      FC::ResidualLevel);
  s.peakCount = peaks;
  s.residualCount = 5;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (int i = 0; i < peaks; ++i) {
    f.peakFrequencies[i] = 200.0f * (i + 1);
    f.peakMagnitudes[i] = -10.0f - 2.0f * i;
  }
  for (int i = 0; i < 5; ++i) f.residualMagnitudes[i] = -40.0f - i;
  f.pitch = 200.0f;
  f.peakLevel = -12.0f;
  f.residualLevel = -30.0f;
  f.time = 0.25;
}

bool SameFrame(const AnalysisFrame& a, const AnalysisFrame& b) {
  if (a.contentMask != b.contentMask || a.peakCount != b.peakCount || a.pitch != b.pitch ||
      a.peakLevel != b.peakLevel || a.residualLevel != b.residualLevel)
    return false;
  for (int i = 0; i < a.peakCount; ++i)
    if (a.peakMagnitudes[i] != b.peakMagnitudes[i] || a.peakFrequencies[i] != b.peakFrequencies[i]) return false;
  for (int i = 0; i < a.residualCount; ++i)
    if (a.residualMagnitudes[i] != b.residualMagnitudes[i]) return false;
  return true;
}

// With every parameter untouched only the re-analysis acts, and with no analysis switches
// it has nothing to do.
TEST(EnvelopeStage, UntouchedParametersLeaveTheFrameToTheReanalysis) {
  for (int flags : {0, 3}) {
    Rig rig;
    rig.Set(SetParam::ContentSwitches, static_cast<float>(flags));
    AnalysisFrame f;
    AnalysisFrame expected;
    MakeFrame(f);
    MakeFrame(expected);
    const uint32_t mask = flags == 0 ? 0u : 0x1Fu;
    FrameSequenceOptions reanalysis;
    reanalysis.stepsLow = mask;
    reanalysis.residualSize = 256;
    reanalysis.shapeScale = 22050.0f;
    reanalysis.modelLimit = 22050.0f;
    AnalyzeFrameSequence(expected, reanalysis);
    EXPECT_EQ(rig.stage.ProcessFrame(&f, 22050.0f, nullptr, nullptr), 0);
    EXPECT_TRUE(SameFrame(f, expected)) << "flags " << flags;
    if (flags == 0) {
      AnalysisFrame untouched;
      MakeFrame(untouched);
      EXPECT_TRUE(SameFrame(f, untouched));
    }
  }
}

TEST(EnvelopeStage, GlobalValuesSetPitchAndLevels) {
  struct Case {
    const char* what;
    std::vector<std::pair<SetParam, float>> values;
    float pitch, peakLevel, residualLevel;
  };
  const Case cases[] = {
      {"fixed pitch wins over transposition",
       {{SetParam::FixedPitchOn, 1.0f},
        {SetParam::FixedPitch, 330.0f},
        {SetParam::PitchOffset, 10.0f},
        {SetParam::PitchFactor, 2.0f}},
       330.0f,
       -12.0f,
       -30.0f},
      {"pitch scaled and shifted",
       {{SetParam::PitchOffset, 10.0f}, {SetParam::PitchFactor, 2.0f}},
       410.0f,
       -12.0f,
       -30.0f},
      {"level offsets", {{SetParam::LevelOffset, 3.0f}, {SetParam::SecondLevelOffset, -6.0f}}, 200.0f, -9.0f, -36.0f},
      {"levels replaced after the offsets",
       {{SetParam::LevelOffset, 3.0f},
        {SetParam::FixedLevelOn, 1.0f},
        {SetParam::FixedLevel, -40.0f},
        {SetParam::FixedSecondLevelOn, 1.0f},
        {SetParam::FixedSecondLevel, -50.0f}},
       200.0f,
       -40.0f,
       -50.0f},
  };
  for (const Case& c : cases) {
    Rig rig;
    for (const auto& [id, v] : c.values) rig.Set(id, v);
    AnalysisFrame f;
    MakeFrame(f);
    rig.stage.ApplyGlobalValues(f);
    EXPECT_FLOAT_EQ(f.pitch, c.pitch) << c.what;
    EXPECT_FLOAT_EQ(f.peakLevel, c.peakLevel) << c.what;
    EXPECT_FLOAT_EQ(f.residualLevel, c.residualLevel) << c.what;
  }
}

// The flattened shape becomes the residual shape, which the re-analysis then reads into the
// residual bins (at x = i / 4) and lifts by the residual level.
TEST(EnvelopeStage, FlatteningClosesTheSecondEnvelopeAtMinus100DecibelsAfterItsSecondToLastPoint) {
  Rig rig;
  rig.Set(SetParam::ContentSwitches, 2.0f);
  rig.Set(SetParam::FlattenEnvelope, 1.0f);
  AnalysisFrame f;
  MakeFrame(f);
  FrameContentSizes s;
  s.maskLow = LowWord(FC::SpectralShape | FC::ResidualShape);
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (Envelope* e : {f.spectralShape.get(), f.residualShape.get()})
    e->Configure(EnvelopeMode::PointList, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 100.0f,
                 0.0f, 1, false, false);
  // Inner points on the line -20 x - 5; the ends 7 dB.
  for (double x : {0.0, 0.1, 0.3, 0.5, 0.7, 1.0})
    f.spectralShape->SetValue(x, static_cast<float>(x == 0.0 || x == 1.0 ? 7.0 : -20.0 * x - 5.0));
  ASSERT_EQ(rig.stage.ProcessFrame(&f, 22050.0f, nullptr, nullptr), 0);
  // Flattened: 12 at x = 0, 0 on the inner points, -100 from 0.701 on; plus the level -30.
  const float expected[] = {-18.0f, -30.0f, -30.0f, -130.0f, -130.0f};
  ASSERT_EQ(f.residualCount, 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(f.residualMagnitudes[i], expected[i], 1e-3f) << i;
}

TEST(EnvelopeStage, EmptyPeakSlotsPassEveryShapingUnchanged) {
  Rig rig;
  rig.Set(SetParam::ContentSwitches, 1.0f);
  rig.Set(SetParam::Gain, 0.5f);               // gain
  rig.Set(SetParam::SinusoidShapeGain, 2.0f);  // sinusoid shaping
  rig.Set(SetParam::PeakTremoloDepth, 30.0f);  // tremolo depth
  rig.Set(SetParam::PeakTremoloRate, 5.0f);
  AnalysisFrame f;
  MakeFrame(f);
  f.peakMagnitudes[2] = kUnsetValue;
  ASSERT_EQ(rig.stage.ProcessFrame(&f, 22050.0f, nullptr, nullptr), 0);
  EXPECT_EQ(f.peakMagnitudes[2], kUnsetValue);
  // The others: -10 dB lifted by the peak level (-12) in the re-analysis, scaled by
  // 0.5 x 2 = 1, then the tremolo at phase 0 (sin 0 = 0).
  EXPECT_NEAR(f.peakMagnitudes[0], -22.0f, 1e-4f);
}

// Frame rate 44100 / 256: each frame moves the tremolo phase by 2 pi 5 / (44100 / 256). The
// re-analysis first lifts peaks by the peak level (-12) and the residual by its level (-30).
TEST(EnvelopeStage, TheTremoloRunsOnFromFrameToFrame) {
  Rig rig;
  rig.Set(SetParam::ContentSwitches, 3.0f);
  rig.Set(SetParam::PeakTremoloDepth, 50.0f);
  rig.Set(SetParam::PeakTremoloRate, 5.0f);
  rig.Set(SetParam::ResidualTremoloDepth, 20.0f);
  rig.Set(SetParam::ResidualTremoloRate, 3.0f);
  const double frameRate = 44100.0 / 256.0;
  const double stepA = 2.0 * std::numbers::pi * 5.0 / frameRate;
  for (int frame = 0; frame < 3; ++frame) {
    AnalysisFrame f;
    MakeFrame(f);
    ASSERT_EQ(rig.stage.ProcessFrame(&f, 22050.0f, nullptr, nullptr), 0);
    const double gain = 1.0 + 0.5 * std::sin(stepA * frame);
    EXPECT_NEAR(f.peakMagnitudes[1], -24.0 + 20.0 * std::log10(gain), 1e-3) << frame;
    const double residualGain = 1.0 + 0.2 * std::sin(2.0 * std::numbers::pi * 3.0 / frameRate * frame);
    EXPECT_NEAR(f.residualMagnitudes[0], -70.0 + 20.0 * std::log10(residualGain), 1e-3) << frame;
  }
  EXPECT_NEAR(rig.stage.peakTremoloPhase, 3.0 * stepA, 1e-4);
}

// Morph mode: setting 243 on, parameter 28 on and a second frame: the global values apply to
// both, then the morph record from parameters 31... moves the first towards the second.
TEST(EnvelopeStage, TheMorphModeMorphsWithTheSecondFrameByTheRecord) {
  Rig rig;
  rig.set.SetValue(SetParam::SecondTrackAllowed, 1.0f, 0.0);
  rig.Set(SetParam::SecondTrackOn, 1.0f);
  rig.Set(SetParam::MorphPitch, 0.25f);      // pitch factor
  rig.Set(SetParam::MorphOctaveMode, 1.0f);  // octave correction of B
  rig.Set(SetParam::PitchFactor, 1.0f);
  rig.Set(SetParam::PitchOffset, 10.0f);  // both pitches +10 Hz first
  AnalysisFrame a;
  AnalysisFrame b;
  MakeFrame(a);
  MakeFrame(b);
  a.pitch = 100.0f;
  b.pitch = 390.0f;  // 400 after the global values, halved to 200
  ASSERT_EQ(rig.stage.ProcessFrame(&a, 22050.0f, &b, nullptr), 0);
  EXPECT_FLOAT_EQ(rig.stage.morph.pitchFactor, 0.25f);
  EXPECT_EQ(rig.stage.morph.octaveMode, 1);
  EXPECT_EQ(rig.stage.morph.residualSize, 256);
  EXPECT_FLOAT_EQ(a.pitch, 110.0f + (200.0f - 110.0f) * 0.25f);
}

}  // namespace

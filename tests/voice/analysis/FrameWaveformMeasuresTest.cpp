// The frame's waveform and band measures: peak-to-peak levels worked out by hand and against
// numpy over a sound, the second harmonic's phase offset, the formant emphasis, the residual
// fitted to the model and realigned to a target, and the band envelope's floor.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <numbers>
#include <memory>
#include <random>

#include "tests/support/Deliverables.h"
#include "voice/analysis/FrameWaveformMeasures.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/SoundChunk.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

// A frame at pitch f0 (Hz) with peaks of the given frequencies (Hz), levels (dB), phases.
std::unique_ptr<AnalysisFrame> NewPeakFrame(float f0, std::initializer_list<float> hz, std::initializer_list<float> db,
                                            std::initializer_list<float> phases) {
  auto frame = std::make_unique<AnalysisFrame>();
  AnalysisFrame& f = *frame;
  f.AllocPeaks(static_cast<int32_t>(hz.size()), static_cast<uint32_t>(FC::Peaks), 0, 1);
  f.peakCount = static_cast<int32_t>(hz.size());
  std::copy(hz.begin(), hz.end(), f.peakFrequencies.begin());
  std::copy(db.begin(), db.end(), f.peakMagnitudes.begin());
  std::copy(phases.begin(), phases.end(), f.peakPhases.begin());
  f.pitch = f0;
  f.contentMask |= FC::Pitch;
  return frame;
}

TEST(PeakToPeakLevel, OnePeriodOfThePeaksSwingsAsWorkedOutByHand) {
  // 220.5 Hz: exactly 100 samples a period. One 0 dB cosine swings from +32768 to -32768;
  // cos t + cos 2t peaks at 2 and dips to -1.125 (cos t = -1/4).
  struct Case {
    std::unique_ptr<AnalysisFrame> frame;
    double expected;
  } cases[] = {
      {NewPeakFrame(220.5f, {220.5f}, {0.0f}, {0.0f}), 20.0 * std::log10(2.0)},
      {NewPeakFrame(220.5f, {220.5f, 441.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}), 20.0 * std::log10(3.125)},
      // Frequencies held as harmonic numbers read the same.
      {NewPeakFrame(220.5f, {1.0f, 2.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}), 20.0 * std::log10(3.125)},
      // -6.0206 dB is half scale.
      {NewPeakFrame(220.5f, {220.5f}, {static_cast<float>(-20.0 * std::log10(2.0))}, {1.0f}), 0.0},
  };
  for (auto& c : cases) {
    float level = 1.0f;
    EXPECT_EQ(PeakToPeakLevelFromPeaks(*c.frame, level), ChunkResult::kOk);
    EXPECT_NEAR(level, c.expected, 2e-3);
  }
}

TEST(PeakToPeakLevel, NoPitchGivesZeroAndAFlatPeriodNoLevel) {
  auto unpitchedOwner = NewPeakFrame(0.0f, {220.5f}, {0.0f}, {0.0f});
  AnalysisFrame& unpitched = *unpitchedOwner;
  float level = 5.0f;
  PeakToPeakLevelFromPeaks(unpitched, level);
  EXPECT_EQ(level, 0.0f);
  PeakToPeakLevel(unpitched, level, 4);
  EXPECT_EQ(level, 0.0f);
  auto silentOwner = NewPeakFrame(220.5f, {220.5f}, {-FLT_MAX}, {0.0f});
  AnalysisFrame& silent = *silentOwner;
  PeakToPeakLevelFromPeaks(silent, level);
  EXPECT_EQ(level, -FLT_MAX);
  PeakToPeakLevelFromModel(silent, level, 0);  // no model at all
  EXPECT_EQ(level, -FLT_MAX);
}

TEST(PeakToPeakLevel, TheChosenSourceGivesThePartialsTheirLevels) {
  // cos t + a cos 2t: with a = 1/2 it swings from 1.5 to -0.75 (cos t = -1/4a), with a small
  // a from 1 + a to -1 + a. The peak source leaves out a second harmonic 30 dB down, keeps one
  // 6 dB down; the shape through the peaks reads each peak's own level.
  const float half = static_cast<float>(-20.0 * std::log10(2.0));
  const struct {
    uint8_t flags;
    std::initializer_list<float> db;
    double expected;
  } cases[] = {
      {4, {0.0f, -30.0f}, 20.0 * std::log10(2.0)},
      {4, {0.0f, half}, 20.0 * std::log10(2.25)},
      {2, {0.0f, half}, 20.0 * std::log10(2.25)},
      {2, {0.0f, -30.0f}, 20.0 * std::log10(2.0)},
  };
  for (const auto& c : cases) {
    auto fOwner = NewPeakFrame(220.5f, {220.5f, 441.0f}, c.db, {0.0f, 0.0f});
    float level = 0.0f;
    PeakToPeakLevel(*fOwner, level, c.flags);
    EXPECT_NEAR(level, c.expected, 2e-3) << int{c.flags};
  }
}

TEST(PeakToPeakLevel, FromASoundEqualsNumpysMaxMinusMinOverTheSameWindow) {
  constexpr int32_t kRate = 22050;
  std::vector<int16_t> samples(4000);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> u(-12000, 12000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(u(rng) * (0.2 + 0.8 * std::sin(kPi * i / samples.size())));
  SoundChunk sound;
  sound.SetSampleRate(kRate);
  ASSERT_EQ(sound.AppendSamples16(samples.data(), static_cast<int>(samples.size())), SoundResult::kOk);
  testsupport::TempFolder tmp;
  {
    std::ofstream out(tmp / "sound.s16", std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  // Inside, starting before the first sample, running past the last, and below 40 Hz.
  const struct {
    double time;
    double offset;
    float f0;
  } cases[] = {{0.09, 0.0, 150.0f}, {0.0, 0.01, 100.0f}, {0.17, 0.005, 120.0f}, {0.08, 0.0, 20.0f}};
  for (const auto& c : cases) {
    auto fOwner = NewPeakFrame(c.f0, {c.f0}, {0.0f}, {0.0f});
    AnalysisFrame& f = *fOwner;
    f.time = c.time;
    float level = 0.0f;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PeakToPeakLevelFromSound(f, c.offset, &sound, level), ChunkResult::kOk);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.f0 < 40.0f ? "Pitch lower than 40Hz!" : "");
    const std::string command = "/usr/bin/python3 " + std::string(SUITE_SOURCE_DIR) +
                                "/tests/oracles/waveform_level_oracle.py " + (tmp / "sound.s16") + " " +
                                std::to_string(kRate) + " " + std::to_string(c.time + c.offset) + " " +
                                std::to_string(c.f0) + " " + (tmp / "level.txt");
    ASSERT_EQ(testsupport::Run(command), 0);
    std::ifstream in(tmp / "level.txt");
    double expected = 0.0;
    in >> expected;
    EXPECT_NEAR(level, expected, 1e-4) << c.time << " " << c.f0;
  }
}

TEST(SecondHarmonicPhase, IsTheSecondPhaseAheadOfTheFirstInCycles) {
  const struct {
    float first, second;
    double expected;
  } cases[] = {
      {0.25f, 1.25f, 1.0 / (2.0 * kPi)},
      {0.5f, 0.25f, (2.0 * kPi - 0.25) / (2.0 * kPi)},
      // Apart by more than pi: the second comes round towards the first.
      {6.0f, 0.5f, (0.5 + 2.0 * kPi - 6.0) / (2.0 * kPi)},
      {-1.0f, 1.0f, 2.0 / (2.0 * kPi)},
  };
  for (const auto& c : cases) {
    auto fOwner = NewPeakFrame(200.0f, {200.0f, 400.0f}, {0.0f, 0.0f}, {c.first, c.second});
    AnalysisFrame& f = *fOwner;
    EXPECT_NEAR(SecondHarmonicPhase(f), c.expected, 1e-6) << c.first << " " << c.second;
  }
  auto oneOwner = NewPeakFrame(200.0f, {200.0f}, {0.0f}, {1.0f});
  AnalysisFrame& one = *oneOwner;
  EXPECT_EQ(SecondHarmonicPhase(one), 0.0);
}

TEST(FormantEmphasis, RaisesResonancesAlongTheClampedCurve) {
  const struct {
    float position;
    float depth;
    double at1274, at514, at6000, at886;
  } cases[] = {
      {1.0f, 1.0f, 10.0, 8.6, 0.0, 8.6 + (10.0 - 8.6) * (886.0 - 514.0) / (1274.0 - 514.0)},
      {0.0f, 1.0f, -10.0, -8.6, 0.0, -(8.6 + (10.0 - 8.6) * (886.0 - 514.0) / (1274.0 - 514.0))},
      {0.75f, 2.0f, 10.0, 8.6, 0.0, 8.6 + (10.0 - 8.6) * (886.0 - 514.0) / (1274.0 - 514.0)},
      {0.5f, 1.0f, 0.0, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    AnalysisFrame f;
    f.AllocResonances(0, 4, 1);
    const double hz[] = {1274.0, 514.0, 6000.0, 886.0};
    for (int r = 0; r < 4; ++r) f.resonances[0][r]->Set(hz[r], -20.0, 100.0);
    ApplyFormantEmphasis(f, c.position, 22050.0f, c.depth);
    EXPECT_NEAR(f.resonances[0][0]->gainDb, -20.0 + c.at1274, 1e-4);
    EXPECT_NEAR(f.resonances[0][1]->gainDb, -20.0 + c.at514, 1e-4);
    EXPECT_NEAR(f.resonances[0][2]->gainDb, -20.0 + c.at6000, 1e-4);
    EXPECT_NEAR(f.resonances[0][3]->gainDb, -20.0 + c.at886, 1e-4);
  }
}

TEST(FitResidualShapeToModel, SetsTheResidualLevelFromTheModelGainLessTheOffset) {
  // Offset 35 - 20 x, 35 - 35 x when wide, none with noOffset; 10 dB on top in every case.
  const struct {
    bool wide, noOffset;
    double expected;
  } cases[] = {{false, false, -20.0 - 25.0 + 10.0}, {true, false, -20.0 - 17.5 + 10.0}, {false, true, -20.0 + 10.0}};
  for (const auto& c : cases) {
    AnalysisFrame f;
    f.AllocResidual(64, static_cast<uint32_t>(FC::Residual), 0, 1);
    f.residualCount = 64;
    f.AllocResidualShapeContent(static_cast<uint32_t>(FC::ResidualShape), 1);
    std::vector<float> shape(64, -50.0f);
    f.residualShape->SetFromArray(shape.data(), 64);
    f.AllocExcitation(0, 1, 1);
    f.AllocResonances(0, 1, 1);
    f.resonances[0][0]->Set(1000.0, -10.0, 200.0);
    f.excitationGain[0] = -20.0f;
    f.excitationSlopeDepth[0] = 10.0f;
    f.excitationSlope[0] = -0.001f;
    ASSERT_TRUE(f.HasAll(FC::ResidualPhases | FC::ResidualShape | FC::Excitation0 | FC::Resonances0));
    FitResidualShapeToModel(f, 0.5f, nullptr, 0, c.wide, c.noOffset, 22050.0f);
    EXPECT_NEAR(f.residualLevel, c.expected, 1e-4);
    EXPECT_FLOAT_EQ(f.excitationGain[0], -20.0f);
    EXPECT_FLOAT_EQ(f.excitationSlopeDepth[0], 10.0f);
  }
}

TEST(AlignResidualToShape, MovesEachHarmonicRegionByItsPeaksChange) {
  // 2206 bins: bin 10 is 100 Hz. Peaks at 100 and 200 Hz; the dip at bin 15 closes the first
  // region, the last ends at bin 23. Target -10 dB: both peaks rise 10 dB; the first region's
  // bump at bin 12 would then stand 8 dB above the peak, so that region comes down by 8.
  auto fOwner = NewPeakFrame(100.0f, {100.0f, 200.0f}, {-20.0f, -20.0f}, {0.0f, 0.0f});
  AnalysisFrame& f = *fOwner;
  f.AllocResidual(2206, static_cast<uint32_t>(FC::Residual), 0, 1);
  f.residualCount = 2206;
  std::fill(f.residualMagnitudes.begin(), f.residualMagnitudes.end(), -60.0f);
  f.residualMagnitudes[15] = -80.0f;
  f.residualMagnitudes[12] = -12.0f;
  Envelope target;
  target.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 200.0f,
                   -10.0f, 0, false, false);
  target.SetValue(0.0, -10.0f);
  target.SetValue(1.0, -10.0f);
  AlignResidualToShape(f, target, 22050.0f, nullptr);
  for (int i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(f.residualMagnitudes[i], i == 12 ? -10.0f : -58.0f) << i;
  EXPECT_FLOAT_EQ(f.residualMagnitudes[15], -70.0f);
  for (int i = 16; i < 23; ++i) EXPECT_FLOAT_EQ(f.residualMagnitudes[i], -50.0f) << i;
  EXPECT_FLOAT_EQ(f.residualMagnitudes[23], -60.0f);
  EXPECT_FLOAT_EQ(f.peakMagnitudes[0], -10.0f);
  EXPECT_FLOAT_EQ(f.peakMagnitudes[1], -10.0f);
}

TEST(BuildBandEnvelope, HoldsThirtyOneBandsAndItsEndsWithAFloorBelowThePresenceBand) {
  // One 0 dB peak at 3000 Hz: below 3500 Hz every point from the third on is held at least
  // 13 dB below it, the first two read nothing (-100 dB). Bands start at -w0/2 (which writes
  // the point at 0) and w0/2; the point at 1 takes the last band's value.
  auto fOwner = NewPeakFrame(200.0f, {3000.0f}, {0.0f}, {0.0f});
  AnalysisFrame& f = *fOwner;
  Envelope band;
  BuildBandEnvelope(f, band, 22050.0f);
  ASSERT_EQ(band.GetCount(), 32);
  double x = 0.0;
  float v = 0.0f;
  band.GetPoint(0, &x, &v);
  EXPECT_EQ(x, 0.0);
  EXPECT_FLOAT_EQ(v, -100.0f);
  band.GetPoint(1, &x, &v);
  EXPECT_NEAR(x, 150.0 / 22050.0, 1e-9);
  EXPECT_FLOAT_EQ(v, -100.0f);
  float lastBand = 0.0f;
  band.GetPoint(30, nullptr, &lastBand);
  band.GetPoint(31, &x, &v);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(v, lastBand);
  int below = 0;
  for (int i = 2; i < 31; ++i) {
    band.GetPoint(i, &x, &v);
    if (x < 3500.0 / 22050.0) {
      EXPECT_GE(v, -13.0f) << i;
      ++below;
    }
  }
  EXPECT_GT(below, 5);
}

}  // namespace

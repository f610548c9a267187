#include "audio/framework/ToneRemover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/effects/SoxOracle.h"

using namespace blocktest;

namespace {
// The Frequency parameter that gives base frequency f: 10^(1 + p log10 2394.015) = f.
float FrequencyParameter(double f) { return static_cast<float>(std::log10(f / 10.0) / std::log10(2394.015)); }
}  // namespace

TEST(ToneRemover, NamesLabelsAndDisplays) {
  CToneRemover t;
  EXPECT_EQ(BlockName(t), "Tone Remover");
  EXPECT_EQ(t.GetClassId(), ClassId("QLtr"));
  const char* names[] = {"Frequency", "Width", "Cut", "Harmonics"};
  const char* labels[] = {"Hz", "", "dB", ""};
  // 10^(1 + 0.1 log10 2400) = 21.8; (0.1 sqrt 2)^2 = 0.02; 0.5 * 80 - 40 = 0; 1 + 9.
  const char* displays[] = {"21.8", "0.020", "0.0", "10"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Name(t, i), names[i]);
    EXPECT_EQ(Label(t, i), labels[i]);
    EXPECT_EQ(Display(t, i), displays[i]);
  }
  t.SetParameter(CToneRemover::kFrequency, 1.0f);
  t.SetParameter(CToneRemover::kWidth, 1.0f);
  EXPECT_EQ(Display(t, CToneRemover::kFrequency), "24000.0");
  EXPECT_EQ(Display(t, CToneRemover::kWidth), "2.000");
}

TEST(ToneRemover, SectionCountFollowsHarmonicsAndStopsBelowHalfTheRate) {
  struct Case {
    double base;
    float harmonics;
    int sections;
  } cases[] = {
      {60.0, 0.0f, 1}, {60.0, 1.0f, 20}, {60.0, 0.5f, 10},
      {5000.0, 1.0f, 4},    // 25000 Hz is at or above 24000
      {30000.0, 1.0f, 0},   // the base itself is above half the rate
  };
  for (const Case& k : cases) {
    CToneRemover t;
    t.SetParameter(CToneRemover::kFrequency, FrequencyParameter(k.base));
    t.SetParameter(CToneRemover::kHarmonics, k.harmonics);
    EXPECT_EQ(t.GetActiveSections(), k.sections) << k.base << " " << k.harmonics;
  }
}

TEST(ToneRemover, CutAtHalfOrNoActiveSectionLeavesTheSignalUnchanged) {
  const Stereo in(Noise(5000, 0.9, 31), Noise(5000, 0.9, 32));
  CToneRemover flat;
  flat.SetParameter(CToneRemover::kFrequency, 0.3f);
  flat.SetParameter(CToneRemover::kWidth, 0.7f);
  flat.SetParameter(CToneRemover::kHarmonics, 1.0f);
  const Stereo out = RunBlock(flat, in, 64);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out.left[i], in.left[i], 2e-4) << i;

  CToneRemover above;
  above.SetSampleRate(44100);
  above.SetParameter(CToneRemover::kFrequency, 1.0f);  // 23940 Hz
  above.SetParameter(CToneRemover::kCut, 0.0f);
  EXPECT_EQ(RunBlock(above, in, 64).right, in.right);
}

TEST(ToneRemover, ASectionLeavingPlusMinusHundredIsResetAndGivesZero) {
  CToneRemover t;
  t.SetParameter(CToneRemover::kHarmonics, 0.0f);
  Stereo in(16);
  in.left[5] = 150.0f;
  in.left[6] = 0.5f;
  const Stereo out = RunBlock(t, in, 16);
  EXPECT_EQ(out.left[5], 0.0f);
  EXPECT_TRUE(std::isfinite(out.left[6]));
}

// A hum remover's comb of sections against the same cookbook peaking sections in sox,
// bandwidth in octaves, each harmonic's gain 0.94 times the one before.
TEST(ToneRemover, HarmonicCascadeMatchesSoxEqualizers) {
  const int rate = 48000;
  struct Case {
    double base;
    float width, cut, harmonics;
  } cases[] = {{60.0, 0.3f, 0.1f, 0.25f}, {50.0, 0.5f, 0.0f, 0.3f}, {440.0, 0.6f, 0.8f, 0.2f}};
  for (const Case& k : cases) {
    CToneRemover t;
    t.SetParameter(CToneRemover::kFrequency, FrequencyParameter(k.base));
    t.SetParameter(CToneRemover::kWidth, k.width);
    t.SetParameter(CToneRemover::kCut, k.cut);
    t.SetParameter(CToneRemover::kHarmonics, k.harmonics);
    const float height = 0.001f;
    const std::vector<float> impulse = oracle::Impulse(4 * rate, height);
    const Stereo out = RunBlock(t, Stereo(impulse, impulse), 512);

    const double f0 = std::pow(10.0f, 1.0f + t.GetParameter(0) * std::log10(2394.015f));
    const double octaves = std::pow(k.width * 1.4142135, 2.0);
    const int sections = static_cast<int>(k.harmonics * 19 + 1);
    ASSERT_EQ(t.GetActiveSections(), sections);
    std::string effects;
    double gain = k.cut * 80.0 - 40.0;
    for (int h = 1; h <= sections; ++h) {
      gain *= 0.94;
      effects += " equalizer " + oracle::Num(h * f0) + " " + oracle::Num(octaves) + "o " + oracle::Num(gain);
    }
    const std::vector<float> reference = oracle::Sox(impulse, rate, effects);
    ASSERT_EQ(reference.size(), impulse.size());
    std::vector<double> probes = oracle::LogFrequencies(20.0, 20000.0, 150);
    for (int h = 1; h <= sections; ++h) probes.push_back(h * f0);
    for (double f : probes) {
      const double expected = oracle::ResponseDb(reference, f, rate, height);
      // Within 0.05 dB in the pass band. Inside the notches and peaks the single-precision
      // recursion of sections tuned far below the sample rate departs from sox's double
      // one by up to about a decibel (a float model of the same steps matches the block
      // exactly, so that is rounding, not design).
      const double tolerance = std::fabs(expected) <= 1.0 ? 0.05 : 1.5;
      if (expected < -30.0) continue;  // the bottoms of the notches
      EXPECT_NEAR(oracle::ResponseDb(out.left, f, rate, height), expected, tolerance)
          << k.base << " Hz base, at " << f;
    }
  }
}

TEST(ToneRemover, OutOfRangeAndNanHarmonicsStayWithinTheCascade) {
  for (float v : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 2.0f, -1.0f}) {
    CToneRemover t;
    t.SetParameter(CToneRemover::kFrequency, 0.01f);
    t.SetParameter(CToneRemover::kHarmonics, v);
    EXPECT_GE(t.GetActiveSections(), 0);
    EXPECT_LE(t.GetActiveSections(), CToneRemover::kMaxSections);
    RunBlock(t, Stereo(Noise(512, 1, 1), Noise(512, 1, 2)), 512);
  }
}

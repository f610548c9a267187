// The dynamics and character effects through the host, against outside references: the
// compander's static curve worked out by numpy from the block values the controls give,
// sox's remix for the Monofier, sox's cookbook filters for the Stereoizer and the
// Insectoid, and the identity that a notch and a band pass at one frequency and Q sum to
// the input for the band dynamics effects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/blocks/OracleRun.h"
#include "tests/audio/effects/CompanderCurve.h"
#include "tests/audio/effects/EffectHost.h"
#include "tests/audio/effects/SoxOracle.h"

namespace {

using oracle::Num;
using vsthost::Channels;
using vsthost::ProcessMode;

constexpr int kRate = 48000;

std::unique_ptr<vsthost::Plugin> Load(const std::string& name) { return effecthost::Load(name, kRate); }

float Map(float low, float high, float v) { return low + (high - low) * v; }
double BiquadFrequency(float p) { return std::pow(10.0f, std::log10(2394.01513671875f) * p + 1.0f); }
double BiquadQ(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }

// Steady inputs from -60 to 0 dBFS in 6 dB steps settle at the compander's static curve.
TEST(CompactorCurve, SteadyLevelsSettleOnTheCompandersStaticCurveAtEveryProgram) {
  auto p = Load("QuarlithCompactor");
  ASSERT_TRUE(p);
  std::vector<double> levelsDb;
  for (int db = -60; db <= 0; db += 6) levelsDb.push_back(db);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    const float v = p->GetParam(0);
    // The block values the Compression control gives.
    const std::vector<float> block = {0.505f, Map(0.0f, 0.995f, v), Map(0.965f, 0.735f, v), 0.0f,  0.4f,
                                      0.005f, 0.045f,               0.455f,               Map(0.51f, 0.44f, v)};
    const std::vector<double> expected = oracle::StaticCurve(block, levelsDb);
    ASSERT_EQ(expected.size(), levelsDb.size());
    for (size_t k = 0; k < levelsDb.size(); ++k) {
      p->Suspend();
      p->Resume();
      const float level = static_cast<float>(std::pow(10.0, levelsDb[k] / 20.0));
      const std::vector<float> steady(kRate / 2, level);
      const Channels out = p->ProcessSignal({steady}, 512, ProcessMode::Replacing);
      const double measured = 20.0 * std::log10(out[0].back());
      EXPECT_NEAR(measured, expected[k], 0.01)
          << p->ProgramName() << " at " << levelsDb[k] << " dBFS";
      EXPECT_EQ(out[1].back(), out[0].back());
    }
  }
}

TEST(Monofier, EqualsSoxRemixAtEveryProgramAndPan) {
  auto p = Load("QuarlithMonoizer");
  ASSERT_TRUE(p);
  const size_t n = 4800;
  const std::vector<float> left = blocktest::Noise(n, 0.45, 1), right = blocktest::Noise(n, 0.45, 2);
  std::vector<float> interleaved(2 * n);
  for (size_t i = 0; i < n; ++i) interleaved[2 * i] = left[i], interleaved[2 * i + 1] = right[i];
  std::vector<float> pans;
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    pans.push_back(p->GetParam(0));
  }
  pans.push_back(0.3f);
  for (float pan : pans) {
    p->SetParam(0, pan);
    const double a = std::sqrt(1.0 - pan), b = std::sqrt(pan);
    const std::string remix = "remix 1v" + Num(a) + ",2v" + Num(a) + " 1v" + Num(b) + ",2v" + Num(b);
    const std::vector<float> reference = oracle::Sox(interleaved, kRate, remix, 2);
    ASSERT_EQ(reference.size(), interleaved.size()) << remix;
    const Channels out = p->ProcessSignal({left, right}, 512, ProcessMode::Replacing);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(out[0][i], reference[2 * i], 1e-6) << "pan " << pan << " frame " << i;
      ASSERT_NEAR(out[1][i], reference[2 * i + 1], 1e-6) << "pan " << pan << " frame " << i;
    }
  }
}

// The Stereoizer's fixed splits: a high pass at 781 Hz and a low pass at 1058 Hz, both Q 1.2.
std::string StereoizerSplit(const char* kind) {
  const bool high = std::string(kind) == "highpass";
  return std::string(kind) + " -2 " + Num(BiquadFrequency(high ? 0.56f : 0.599f)) + " " + Num(BiquadQ(0.526f)) + "q";
}

TEST(Stereoizer, AtExpansionZeroEachSideIsItsHighPassPlusItsLowPass) {
  auto p = Load("QuarlithStereoizer");
  ASSERT_TRUE(p);
  p->SetParam(0, 0.0f);
  const size_t n = kRate / 4;
  const Channels in = {blocktest::Noise(n, 0.4, 3), blocktest::Noise(n, 0.4, 4)};
  const Channels out = p->ProcessSignal(in, 512, ProcessMode::Replacing);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float> highs = oracle::Sox(in[c], kRate, StereoizerSplit("highpass"));
    const std::vector<float> lows = oracle::Sox(in[c], kRate, StereoizerSplit("lowpass"));
    ASSERT_EQ(highs.size(), n);
    ASSERT_EQ(lows.size(), n);
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(static_cast<double>(out[c][i]) - (static_cast<double>(highs[i]) + lows[i])));
    EXPECT_LT(worst, 1e-5) << "channel " << c;
  }
}

// At full Expansion each delay block passes only the other channel, delayed: what enters
// on the left leaves on the right, and the other way round.
TEST(Stereoizer, AtFullExpansionTheChannelsSwap) {
  auto p = Load("QuarlithStereoizer");
  ASSERT_TRUE(p);
  p->SetProgram(0);
  ASSERT_EQ(p->GetParam(0), 1.0f);
  const size_t n = kRate / 2;
  const std::vector<float> tone = blocktest::Sine(n, 440.0, kRate, 0.5), silence(n, 0.0f);
  const Channels fromLeft = p->ProcessSignal({tone, silence}, 512, ProcessMode::Replacing);
  EXPECT_EQ(blocktest::Rms(fromLeft[0], 0, n), 0.0);
  EXPECT_GT(blocktest::Rms(fromLeft[1], n / 2, n), 0.2);
  p->Suspend();
  p->Resume();
  const Channels fromRight = p->ProcessSignal({silence, tone}, 512, ProcessMode::Replacing);
  EXPECT_EQ(blocktest::Rms(fromRight[1], 0, n), 0.0);
  EXPECT_GT(blocktest::Rms(fromRight[0], n / 2, n), 0.2);
}

// With Mutate 0 the rectifier passes the signal dry: what is left is the band pass (a
// constant 0 dB peak) and the gain.
TEST(Insectoid, WithoutMutationItIsTheBandPassAndGainAtEveryPitch) {
  auto p = Load("QuarlithInsectoid");
  ASSERT_TRUE(p);
  p->SetParam(0, 0.0f);
  const std::vector<float> impulse = oracle::Impulse(kRate, 0.02f);
  for (float pitch : {0.0f, 0.48f, 1.0f}) {
    p->SetParam(1, pitch);
    p->Suspend();
    p->Resume();
    const Channels out = p->ProcessSignal({impulse}, 512, ProcessMode::Replacing);
    const double gainDb = (0.51 - 0.5) * 2.0 * 20.0;
    const std::string effects = "bandpass " + Num(BiquadFrequency(Map(0.365f, 0.935f, pitch))) + " " +
                                Num(BiquadQ(0.075f)) + "q gain " + Num(gainDb);
    const std::vector<float> reference = oracle::Sox(impulse, kRate, effects);
    ASSERT_EQ(reference.size(), impulse.size());
    for (double f : oracle::LogFrequencies(30.0, 20000.0, 40))
      EXPECT_NEAR(oracle::ResponseDb(out[0], f, kRate, 0.02), oracle::ResponseDb(reference, f, kRate, 0.02), 0.05)
          << "pitch " << pitch << " at " << f << " Hz; sox " << effects;
  }
}

// Mutation adds the buzz: a pure tone gains harmonics, the more the stronger.
TEST(Insectoid, MutationTurnsAToneIntoABuzzOfHarmonics) {
  auto p = Load("QuarlithInsectoid");
  ASSERT_TRUE(p);
  p->SetParam(1, 0.3f);  // the band low, around 100 Hz, wide
  const size_t n = kRate / 2;
  const std::vector<float> tone = blocktest::Sine(n, 200.0, kRate, 0.3);
  auto secondHarmonicShare = [&](float mutate) {
    p->SetParam(0, mutate);
    p->Suspend();
    p->Resume();
    const Channels out = p->ProcessSignal({tone}, 512, ProcessMode::Replacing);
    return blocktest::ToneAmplitude(out[0], n / 2, n, 400.0, kRate) /
           blocktest::ToneAmplitude(out[0], n / 2, n, 200.0, kRate);
  };
  const double none = secondHarmonicShare(0.0f), some = secondHarmonicShare(0.5f), full = secondHarmonicShare(1.0f);
  EXPECT_LT(none, 1e-3);
  EXPECT_GT(some, 0.1);
  EXPECT_GT(full, some);
}

// With no compression (or expansion) the compander's gain is unity below 0 dB, and the notch
// and the band pass at one frequency and Q add up to the input.
TEST(ToneDynamics, WithoutCompressionOrExpansionTheBandsSumToTheInput) {
  struct Case {
    const char* deliverable;
    int amount;  // the Compression or Expansion parameter
  } cases[] = {{"QuarlithToneCompressor", 2}, {"QuarlithToneExpander", 2}};
  const size_t n = kRate / 4;
  const std::vector<float> noise = blocktest::Noise(n, 0.1, 5);
  for (const Case& k : cases) {
    auto p = Load(k.deliverable);
    ASSERT_TRUE(p);
    for (int program = 0; program < p->NumPrograms(); ++program) {
      p->SetProgram(program);
      p->SetParam(k.amount, 0.0f);
      p->Suspend();
      p->Resume();
      const Channels out = p->ProcessSignal({noise}, 512, ProcessMode::Replacing);
      // From the first 0.1 s on: until the slow detector has risen above 1e-5 the curve
      // reads its level as -100 dB, and the gain is not yet unity.
      double worst = 0.0;
      for (size_t i = kRate / 10; i < n; ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[0][i]) - noise[i]));
      // The pre and post gains cancel in dB; in float they leave a few parts in 1e6.
      EXPECT_LT(worst, 2e-5) << k.deliverable << " " << p->ProgramName();
    }
  }
}

// With no expansion each band's compander is a plain gain below 0 dB (its pre and post
// gains; the compression threshold sits at 0 dB, so nothing is made up): the output is the
// high pass and the low pass, each at its band's gain, as sox makes them.
TEST(DualExpander, WithoutExpansionItIsTheTwoBandsAtTheirLevels) {
  auto p = Load("QuarlithDualExpander");
  ASSERT_TRUE(p);
  const size_t n = kRate / 2;
  const std::vector<float> noise = blocktest::Noise(n, 0.05, 6);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    p->SetParam(1, 0.0f);
    p->SetParam(2, 0.0f);
    p->Suspend();
    p->Resume();
    const float frequency = p->GetParam(0), low = p->GetParam(3), high = p->GetParam(4);
    auto decibels = [](float v) { return v * 48.0f - 24.0f; };
    const double highGain = decibels(Map(0.5018f, 0.739f, high)) + decibels(0.496f);
    const double lowGain = decibels(Map(0.482f, 0.745f, low)) + decibels(0.423f);
    const std::vector<float> highs = oracle::Sox(
        noise, kRate,
        "highpass -2 " + Num(BiquadFrequency(Map(0.0f, 0.949f, frequency))) + " " + Num(BiquadQ(0.489f)) + "q gain " +
            Num(highGain));
    const std::vector<float> lows = oracle::Sox(
        noise, kRate,
        "lowpass -2 " + Num(BiquadFrequency(Map(0.058f, 1.0f, frequency))) + " " + Num(BiquadQ(0.489f)) + "q gain " +
            Num(lowGain));
    ASSERT_EQ(highs.size(), n);
    ASSERT_EQ(lows.size(), n);
    const Channels out = p->ProcessSignal({noise}, 512, ProcessMode::Replacing);
    // From the first 0.1 s on, once the detectors have risen above the curve's silence.
    double worst = 0.0;
    for (size_t i = kRate / 10; i < n; ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(out[0][i]) - (static_cast<double>(highs[i]) + lows[i])));
    EXPECT_LT(worst, 2e-5) << p->ProgramName();
  }
}

}  // namespace

// The time and modulation effects and Slap Back through the host: where their echoes land
// and at what level, their static filters against sox, and the Chorus's voices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/SoxOracle.h"
#include "tests/support/Deliverables.h"

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;

std::unique_ptr<vsthost::Plugin> Load(const char* name, int rate, int block = 512) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(name), &error);
  EXPECT_TRUE(p) << error;
  if (p) {
    p->SetSampleRate(static_cast<float>(rate));
    p->SetBlockSize(block);
    p->Resume();
  }
  return p;
}

Channels LeftImpulse(size_t frames) {
  Channels c(2, std::vector<float>(frames, 0.0f));
  c[0][0] = 1.0f;
  return c;
}

std::vector<float> Noise(size_t n, float amplitude, unsigned seed) {
  std::vector<float> v(n);
  unsigned long long s = seed * 2862933555777941757ull + 3037000493ull;
  for (float& x : v) {
    s = s * 2862933555777941757ull + 3037000493ull;
    x = amplitude * static_cast<float>(2.0 * static_cast<double>(s >> 11) / 9007199254740992.0 - 1.0);
  }
  return v;
}

// The multi filter's frequency of a Frequency value p, with its LFO standing still.
double SweepFrequency(float p) {
  const float f0 = std::pow(10.0f, std::log10(2398.800537109375f) * p + 1.0f);
  return std::pow(10.0f, std::log10(8.0f) * 0.0f + std::log10(f0));
}
double SweepQ(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }

TEST(SlapBack, EchoCrossesToTheRightThenReturnsLeftInTheSecondDelaysMix) {
  const int rate = 48000;
  for (ProcessMode mode : {ProcessMode::Replacing, ProcessMode::ReplacingInPlace}) {
    auto p = Load("QuarlithSlapBack", rate, 256);
    ASSERT_TRUE(p);
    p->SetParam(0, 0.1f);  // 10 ms: lines of 481 samples, a delay of 480
    const float strength = p->GetParam(1);
    const double m = 0.504 * strength;  // the second delay's Mix
    const Channels y = p->ProcessSignal(LeftImpulse(1100), 256, mode);
    // Until the room's shortest comb (1116 samples) answers, only the faded dry sound and
    // the echo path sound.
    for (size_t i = 0; i < 480; ++i) ASSERT_EQ(y[1][i], 0.0f) << i;
    for (size_t i = 1; i < 960; ++i) ASSERT_EQ(y[0][i], 0.0f) << i;
    EXPECT_NE(y[1][480], 0.0f);
    EXPECT_NE(y[0][960], 0.0f);
    for (size_t k = 0; k < 100; ++k) {
      if (std::fabs(y[1][480 + k]) < 1e-4f) continue;
      EXPECT_NEAR(y[0][960 + k] / y[1][480 + k], m / (1.0 - m), 1e-4) << k;
    }
  }
}

TEST(SlapBack, DelayZeroGivesOneSampleCrossings) {
  auto p = Load("QuarlithSlapBack", 44100);
  ASSERT_TRUE(p);
  p->SetParam(0, 0.0f);
  EXPECT_EQ(p->ParamDisplay(0), "Off");
  const Channels y = p->ProcessSignal(LeftImpulse(64), 64, ProcessMode::Replacing);
  EXPECT_EQ(y[1][0], 0.0f);
  EXPECT_NE(y[1][1], 0.0f);
  EXPECT_NE(y[0][2], 0.0f);
}

TEST(Delay, EveryProgramStartsEachTapsEchoAtItsDelayInSamples) {
  const int rate = 48000;
  auto p = Load("QuarlithDelay", rate, 1024);
  ASSERT_TRUE(p);
  const float c = (1.0f - 0.99f * 0.5f) * (1.0f - 0.99f * 0.5f);  // the fixed Damping 0.5
  for (int program = 0; program < 3; ++program) {
    p->SetProgram(program);
    p->Suspend();
    p->Resume();
    const float a = p->GetParam(0), b = p->GetParam(1);
    const float mix = 0.246f + (1.0f - 0.246f) * p->GetParam(2);
    const size_t ta = static_cast<size_t>(a * static_cast<float>(rate));
    const size_t tb = static_cast<size_t>(b * static_cast<float>(rate));
    const Channels y = p->ProcessSignal(LeftImpulse(std::max(ta, tb) + 2), 1024, ProcessMode::Replacing);
    const std::vector<float>& right = y[1];
    for (size_t i = 0; i < std::min(ta, tb); ++i) ASSERT_EQ(right[i], 0.0f) << program << " at " << i;
    // A tap's first echo sample adds mix * c on top of the decaying earlier echo.
    for (size_t t : {ta, tb}) {
      const float taps = (t == ta ? 1.0f : 0.0f) + (t == tb ? 1.0f : 0.0f);
      const float onset = right[t] - (1.0f - c) * right[t - 1];
      EXPECT_NEAR(onset, taps * mix * c, 1e-5) << "program " << program << " at " << t;
      const float before = right[t - 1] - (1.0f - c) * right[t - 2];
      EXPECT_NEAR(before, 0.0f, 1e-5) << "program " << program << " before " << t;
    }
  }
}

TEST(Echo, ArenaLeavesTapBOffAndTheFirstEchoAtTapA) {
  const int rate = 44100;
  auto p = Load("QuarlithEcho", rate);
  ASSERT_TRUE(p);
  p->SetProgram(1);
  EXPECT_EQ(p->ProgramName(), "Arena");
  EXPECT_EQ(p->ParamDisplay(1), "Off");
  const size_t ta = static_cast<size_t>(0.125f * static_cast<float>(rate));
  const Channels y = p->ProcessSignal(LeftImpulse(ta + 10), 512, ProcessMode::Replacing);
  for (size_t i = 0; i < ta; ++i) ASSERT_EQ(y[1][i], 0.0f) << i;
  EXPECT_GT(std::fabs(y[1][ta]), 0.0f);
}

// Sweep Range 0 (and Wah's Range 0) holds the filter still: a plain biquad, as sox runs it.
TEST(FilterSweep, WithoutSweepEachTypeMatchesSox) {
  const int rate = 48000;
  const std::vector<float> x = Noise(6000, 0.25f, 3);
  struct Case {
    float filter;
    const char* sox;
  } cases[] = {{0.0f, "lowpass -2"}, {0.3f, "highpass -2"}, {0.6f, "bandpass"}, {1.0f, "bandreject"}};
  for (const Case& k : cases) {
    auto p = Load("QuarlithFilterSweep", rate);
    ASSERT_TRUE(p);
    const float centre = 0.62f, resonance = 0.55f;
    p->SetParam(0, k.filter);
    p->SetParam(1, centre);
    p->SetParam(2, resonance);
    p->SetParam(5, 0.0f);
    const std::string effect = std::string(k.sox) + " " + oracle::Num(SweepFrequency(centre)) + " " +
                               oracle::Num(SweepQ(resonance)) + "q";
    const std::vector<float> expected = oracle::Sox(x, rate, effect);
    const Channels y = p->ProcessSignal(Channels{x, x}, 512, ProcessMode::Replacing);
    ASSERT_EQ(expected.size(), x.size());
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(y[0][i]) - expected[i]));
    EXPECT_LT(worst, 1e-5) << effect;
    EXPECT_EQ(y[0], y[1]);
  }
}

TEST(Wah, WithoutSweepItIsTheResonantLowPassAt1400Hz) {
  const int rate = 44100;
  const std::vector<float> x = Noise(6000, 0.25f, 4);
  // Up to "Wow"'s Q of 16; at Q 32 (+30 dB of resonance) the single-precision recursion
  // itself strays from sox's double one by about 3e-5.
  for (float wee : {0.0f, 0.61f, 0.805f}) {
    auto p = Load("QuarlithWah", rate);
    ASSERT_TRUE(p);
    p->SetParam(0, wee);
    p->SetParam(2, 0.0f);
    p->SetParam(3, 1.0f);
    const float q = 0.49f + 0.51f * wee;
    const std::string effect = "lowpass -2 " + oracle::Num(SweepFrequency(0.635f)) + " " + oracle::Num(SweepQ(q)) + "q";
    const std::vector<float> expected = oracle::Sox(x, rate, effect);
    const Channels y = p->ProcessSignal(Channels{x, x}, 512, ProcessMode::Replacing);
    ASSERT_EQ(expected.size(), x.size());
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(y[1][i]) - expected[i]));
    EXPECT_LT(worst, 1e-5) << effect;
  }
}

TEST(Wah, MixZeroIsTheDrySignal) {
  auto p = Load("QuarlithWah", 48000);
  ASSERT_TRUE(p);
  p->SetParam(3, 0.0f);
  const std::vector<float> x = Noise(2000, 0.5f, 5);
  const Channels y = p->ProcessSignal(Channels{x, x}, 256, ProcessMode::Replacing);
  EXPECT_EQ(y[0], x);
}

TEST(Chorus, StrongProgramsPlayFourVoicesFromTheStart) {
  // Light Chorus: one voice at its Mix; Strong Chorus, chosen after the plug-in started,
  // four voices at Mix / 2 each, which together carry twice the one voice's share.
  const int rate = 48000;
  auto p = Load("QuarlithChorus", rate);
  ASSERT_TRUE(p);
  const std::vector<float> x = Noise(rate, 0.3f, 6);
  auto wetEnergy = [&](int program) {
    p->SetProgram(program);
    const Channels y = p->ProcessSignal(Channels{x, x}, 512, ProcessMode::Replacing);
    const float intensity = p->GetParam(0);
    const float mix = 0.365f + (0.855f - 0.365f) * intensity;
    double energy = 0.0;
    for (size_t i = rate / 4; i < x.size(); ++i) {
      const double wet = y[0][i] - (1.0f - mix) * x[i];
      energy += wet * wet;
    }
    return energy;
  };
  const double light = wetEnergy(0);
  const double strong = wetEnergy(1);
  EXPECT_GT(light, 0.0);
  // Four decorrelated voices at half level each: about the energy of one at full level,
  // scaled by the wetter Mix; a single silent-voice chorus would give a quarter of that.
  EXPECT_GT(strong, 0.5 * light * std::pow((0.365 + 0.49 * 0.955) / (0.365 + 0.49 * 0.21), 2.0));
}

}  // namespace

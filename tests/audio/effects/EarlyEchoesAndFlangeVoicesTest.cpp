// Reverb's early echoes and Flange's voices through the host: with the room's tail off,
// Reverb is its two echo taps alone (a numpy model of the echo block); with its sweep off,
// Flange is the dry path plus identical feedback voices into a high pass (sox).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/blocks/OracleRun.h"
#include "tests/audio/effects/EffectHost.h"
#include "tests/audio/effects/SoxOracle.h"
#include "tests/audio/effects/StereoSignals.h"

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;

constexpr int kRate = 44100;
// Reverb's user parameters.
constexpr int kRoomSize = 0;
constexpr int kStrength = 1;
// Flange's.
constexpr int kRange = 1;
constexpr int kIntensity = 2;

// A left impulse, and a smaller right one a little later, so that both crossings show.
Channels TwoImpulses(size_t frames) {
  Channels c(2, std::vector<float>(frames, 0.0f));
  c[0][0] = 1.0f;
  c[1][37] = -0.5f;
  return c;
}

Channels EchoModel(const Channels& in, float room, float strength) {
  std::ostringstream args;
  args << "echo " << kRate << " " << room << " " << strength;
  const std::vector<float> x = stereo::Interleave(in);
  return stereo::Deinterleave(blocktest::RunOracle("effect_chain_reference.py", args.str(), x, x.size()));
}

TEST(ReverbEffect, AtStrengthZeroTheOutputIsTheEchoTapsAlone) {
  struct Case {
    float room;
    size_t frames;  // past the second round trip of the longer tap where it fits cheaply
  } cases[] = {{0.0f, 2000}, {0.3f, 9000}, {1.0f, 14000}};
  for (const Case& k : cases) {
    auto p = effecthost::Load("QuarlithReverb", kRate);
    ASSERT_TRUE(p);
    p->SetParam(kStrength, 0.0f);
    p->SetParam(kRoomSize, k.room);
    const Channels in = TwoImpulses(k.frames);
    const Channels y = p->ProcessSignal(in, 512, ProcessMode::Replacing);
    const Channels expected = EchoModel(in, k.room, 0.0f);
    EXPECT_LT(stereo::MaxDifference(y, expected), 1e-6) << "Room Size " << k.room;
  }
}

TEST(ReverbEffect, TheLargestRoomsFirstEchoesFallAtTheTapsWholeSampleDelays) {
  auto p = effecthost::Load("QuarlithReverb", kRate);
  ASSERT_TRUE(p);
  p->SetParam(kStrength, 0.0f);
  p->SetParam(kRoomSize, 1.0f);
  const size_t a = static_cast<size_t>(0.226 * kRate), b = static_cast<size_t>(0.299 * kRate);  // 9966, 13185
  Channels in(2, std::vector<float>(b + 4, 0.0f));
  in[0][0] = 1.0f;
  const Channels y = p->ProcessSignal(in, 512, ProcessMode::Replacing);
  // A left sound echoes first on the right; the damped echo rises over following samples,
  // so each tap's arrival is the first sample its new contribution reaches: Mix * c.
  const float root = 1.0f - 0.99f * 0.35f, c = root * root;
  const float mix = 0.073f;
  for (size_t i = 0; i < a; ++i) ASSERT_EQ(y[1][i], 0.0f) << i;
  for (size_t t : {a, b}) {
    EXPECT_NEAR(y[1][t] - (1.0f - c) * y[1][t - 1], mix * c, 1e-6) << t;
    EXPECT_NEAR(y[1][t - 1] - (1.0f - c) * y[1][t - 2], 0.0f, 1e-6) << t;
  }
}

// The chorus voices of the flanger with no sweep, from the chorus formulas, in double:
// each voice reads its line d - 1 samples back (d = Delay * fs / 10, interpolated between
// whole samples), writes back its output times the feedback plus the input, and sounds at
// Mix / sqrt(voices); the dry path is 1 - Mix. `sounding` of the `voices` add to the output.
std::vector<double> FlangeVoices(const std::vector<float>& x, int sounding, int voices, float feedbackParameter) {
  const float d = 0.02f * static_cast<float>(kRate) / 10.0f;
  const int k = static_cast<int>(d);
  const double f = d - static_cast<float>(k);
  const double feedback = (feedbackParameter - 0.5f) * 1.99f;
  const double wet = 0.775f, level = 0.775f / std::sqrt(static_cast<float>(voices));
  std::vector<double> line(x.size(), 0.0), y(x.size());
  auto written = [&](long t) { return t >= 0 ? line[static_cast<size_t>(t)] : 0.0; };
  for (size_t t = 0; t < x.size(); ++t) {
    const long n = static_cast<long>(t);
    const double read = written(n - k + 1) + (written(n - k) - written(n - k + 1)) * f;
    line[t] = read * feedback + x[t];
    y[t] = sounding * (read * level) + (1.0 - wet) * x[t];
  }
  return y;
}

double WorstAgainstHighPassedModel(const std::vector<float>& out, const std::vector<float>& x, int sounding,
                                   int voices) {
  // Intensity 1: chorus Feedback 0.965, the high pass's Frequency 0.425 at Q 1.
  // Halved on the way into sox and doubled on the way out: sox holds its samples as
  // integers and would clip the voices' first echo, which rises above 1.
  const std::vector<double> wet = FlangeVoices(x, sounding, voices, 0.965f);
  std::vector<float> chorus(wet.size());
  for (size_t i = 0; i < wet.size(); ++i) chorus[i] = static_cast<float>(0.5 * wet[i]);
  const double f0 = std::pow(10.0f, 1.0f + 0.425f * std::log10(2394.01513671875f));
  const std::vector<float> expected = oracle::Sox(chorus, kRate, "highpass -2 " + oracle::Num(f0) + " 1q");
  if (expected.size() != out.size()) return INFINITY;
  double worst = 0.0;
  for (size_t i = 0; i < out.size(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - 2.0 * expected[i]));
  return worst;
}

TEST(Flange, RaisingIntensityWhileRunningSoundsThreeVoicesAtOnce) {
  auto p = effecthost::Load("QuarlithFlange", kRate);
  ASSERT_TRUE(p);
  p->SetParam(kRange, 0.0f);      // no sweep
  p->SetParam(kIntensity, 0.0f);  // one voice: trunc(0.09 * 3.996 + 1)
  p->ProcessSignal(Channels(2, std::vector<float>(1024, 0.0f)), 512, ProcessMode::Replacing);
  p->SetParam(kIntensity, 1.0f);  // trunc(0.525 * 3.996 + 1) = 3 voices
  EXPECT_EQ(p->ParamDisplay(kIntensity), "100");
  const std::vector<float> x = oracle::Impulse(4000, 1.0f);
  const Channels y = p->ProcessSignal(Channels{x, x}, 512, ProcessMode::Replacing);
  EXPECT_EQ(y[0], y[1]);
  EXPECT_LT(WorstAgainstHighPassedModel(y[0], x, 3, 3), 1e-5);
  // Had the two new voices stayed silent until a restart, one of three would sound; with a
  // layer too few, two.
  EXPECT_GT(WorstAgainstHighPassedModel(y[0], x, 1, 3), 0.05);
  EXPECT_GT(WorstAgainstHighPassedModel(y[0], x, 2, 2), 0.05);
}

}  // namespace

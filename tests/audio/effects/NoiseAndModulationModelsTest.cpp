// Wind's generator and the modulated chains of Phaser and Under Water: with its dialog
// faded out, Wind is its noise stage alone; Phaser (through the host) and Under Water (its
// chain in-process, so the test can seed the run-time generator its bubbles draw from)
// against numpy models of their blocks' formulas.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/blocks/OracleRun.h"
#include "tests/audio/effects/ChainProbe.h"
#include "tests/audio/effects/EffectHost.h"
#include "tests/audio/effects/StereoSignals.h"

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;

// Wind's user parameter "Dialog".
constexpr int kDialog = 2;

// Wind loaded and run in a thread of its own: a fresh thread's run-time generator starts
// from its first seed, so every run draws the same noise.
Channels WindInFreshThread(const Channels& in, float dialog) {
  Channels out;
  std::thread([&] {
    auto p = effecthost::Load("QuarlithWind", 44100);
    if (!p) return;
    p->SetParam(kDialog, dialog);
    out = p->ProcessSignal(in, 512, ProcessMode::Replacing);
  }).join();
  return out;
}

TEST(Wind, WithDialogAtZeroOnlyTheNoiseStageReachesTheOutput) {
  const size_t n = 4096;
  const Channels speech{blocktest::Noise(n, 0.5, 1), blocktest::Noise(n, 0.5, 2)};
  const Channels tone{blocktest::Sine(n, 440.0, 44100.0, 0.8), blocktest::Sine(n, 220.0, 44100.0, 0.3)};
  const Channels a = WindInFreshThread(speech, 0.0f);
  const Channels b = WindInFreshThread(tone, 0.0f);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a, b);
  EXPECT_GT(blocktest::Rms(a[0], 0, n), 1e-3);  // the wind itself sounds
  // With the dialog in, the two inputs are heard apart.
  EXPECT_NE(WindInFreshThread(speech, 0.91f), WindInFreshThread(tone, 0.91f));
}

Channels StereoNoise(size_t frames, double amplitude, unsigned seed) {
  return {blocktest::Noise(frames, amplitude, seed), blocktest::Noise(frames, amplitude, seed + 1)};
}

Channels Model(const std::string& arguments, const Channels& in) {
  const std::vector<float> x = stereo::Interleave(in);
  return stereo::Deinterleave(blocktest::RunOracle("effect_chain_reference.py", arguments, x, x.size()));
}

// A sweep of 0 leaves six fixed all-pass sections; at full Stereo Lag the channels sweep
// half a cycle apart; "Jet" and "Queasy" run the sweep at their own rates and depths. The
// compander after the sections is part of the model.
TEST(Phaser, TheSweptAllPassCascadeAndCompanderFollowTheirFormulas) {
  const int rate = 44100;
  struct Case {
    float rate, range, intensity, lag;
  } cases[] = {{0.53f, 0.0f, 0.5f, 0.522f}, {1.0f, 0.9f, 0.3f, 1.0f}, {0.112f, 0.664f, 0.985f, 0.149f},
               {1.0f, 0.784f, 0.418f, 0.336f}};
  const Channels x = StereoNoise(2048, 0.1, 7);
  for (const Case& k : cases) {
    auto p = effecthost::Load("QuarlithPhaser", rate);
    ASSERT_TRUE(p);
    const float values[] = {k.rate, k.range, k.intensity, k.lag};
    for (int i = 0; i < 4; ++i) p->SetParam(i, values[i]);
    const Channels y = p->ProcessSignal(x, 512, ProcessMode::Replacing);
    std::ostringstream args;
    args << "phaser " << rate << " " << k.rate << " " << k.range << " " << k.intensity << " " << k.lag;
    EXPECT_LT(stereo::MaxDifference(y, Model(args.str(), x)), 1e-5) << args.str();
  }
}

// Both ring modulators' sines, the expander before them and the gliding low pass and the
// compander after them; at 22050 Hz the glide picks a new point every 1102.5 frames.
TEST(UnderWater, TheRingModulatorsAndRandomGlideFollowTheirFormulas) {
  const int rate = 22050;
  struct Case {
    float strength, bubbles;
    unsigned seed;
  } cases[] = {{0.299f, 0.246f, 1}, {1.0f, 0.485f, 12345}};
  const Channels x = StereoNoise(3000, 0.1, 9);
  for (const Case& k : cases) {
    const std::vector<float> y = RunUnderWater(rate, k.strength, k.bubbles, k.seed, stereo::Interleave(x));
    std::ostringstream args;
    args << "underwater " << rate << " " << k.strength << " " << k.bubbles << " " << k.seed;
    EXPECT_LT(stereo::MaxDifference(stereo::Deinterleave(y), Model(args.str(), x)), 1e-5) << args.str();
  }
}

}  // namespace
